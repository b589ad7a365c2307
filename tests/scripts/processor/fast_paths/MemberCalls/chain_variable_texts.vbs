Dim o, x, s, y, i, seen
Set o = out
Function Change()
seen = seen & "[" & x & "]"
x = 5
Change = "c"
End Function
Function Shown()
_DUMP_
x = "shown"
Shown = "d"
End Function
x = "start"
y = x & "|" & o.Run("Change") & "|" & x
out.Write y, seen
x = "start"
y = "<" & x & o.Run("Change") & x & ">" & x
out.Write y
x = "start"
y = "<" & x & ":" & o.Run("Shown") & ":" & x & ">"
out.Write y
x = "v"
out.Write "<tr class=""" & x & """><td>" & o.Keep(x) & "</td><td>" & x & "</td></tr>"
s = ""
For i = 1 To 3
s = s & "(" & x & i & ")"
Next
s = "[" & s & "]" & x & s
out.Write s, Len(s)
x = ""
out.Write "<" & x & ">" & x & o.Keep(x) & "."
'== expected
' why: A variable's text in a chain of "&" kept until its last "&" is the text it held when its "&" was met, also when a call later in the chain changes the variable to a number or another text (a _DUMP_ in the call shows the chain so far); a chain written to a member, one that appends onto the variable it assigns, one that reads that variable inside, and empty texts.
' fast paths: same both ways, members, appends
' output: "start|c|5 [start],<startc5>5,<start:d:shown>,<tr class=\"v\"><td>v</td><td>v</td></tr>,[(v1)(v2)(v3)]v(v1)(v2)(v3) 27,<>."
