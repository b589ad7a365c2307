Dim s, t, i, a(1)
Function Rewrite()
s = "rewritten"
Rewrite = "R"
End Function
Function Grow()
s = s & "+"
Grow = "G"
End Function
Function Peek()
Peek = "[" & s & "]"
End Function
t = "abcdef"
s = ""
For i = 1 To 4
s = s & "<td>" & out.Item(i) & "</td>" & Mid(t, i, 2)
Next
out.Write s
s = "m" : s = s & vbLf & Mid(t, 2) & "." & Len(t) : out.Write s
' script run during a member call changes or reads the target
s = "r" : s = s & "-" & out.Run("Rewrite") & "-" : out.Write s
s = "g" : s = s & "-" & out.Run("Grow") & "-" & out.Run("Grow") : out.Write s
s = "p" : s = s & "-" & out.Run("Peek") & "-" : out.Write s
' a member that changes its by-reference argument, the target itself
s = "7" : s = s & "-" & out.Bump(s) & "-" : out.Write s, TypeName(s)
' another operator takes the chain; a bracketed chain inside it
s = "c" : s = s & "a" & out.Item(1) = "ca10" : out.Write s, TypeName(s)
s = "c" : s = s & "a" & out.Item(1) & (out.Item(2) & "b") & Mid(t, 3) : out.Write s
On Error Resume Next
s = "e" : s = s & "-" & out.Fail() & "-" : out.Write s, Err.Number
Err.Clear
s = "e" : s = s & "-" & out.Item(1) & a & "-" : out.Write s, Err.Number
Err.Clear
On Error Goto 0
s = "u" : s = s & "-" & out.Item(2) & "-" & a
out.Write "not reached"

'== expected
' why: "V = V & <expression>" computed in one step, with member calls of another object in the chain: V's text when the first "&" is applied, followed by each operand, whatever runs during a call; failures leave V as it was.
' fast paths: same both ways, fused, appends, members
' err: number 13, line 35
' output: "<td>10</td>ab<td>20</td>bc<td>30</td>cd<td>40</td>de,m\nbcdef.6,r-R-,g-G-G,p-[p]-,7-8- String,True Boolean,ca1020bcdef,e 51,e 13"
