Dim s, t, i, hits
Function F(n)
F = "<" & n & ">"
End Function
Function Reads()
Reads = "[" & s & "]"
End Function
Function Assigns()
s = "gone"
Assigns = "a"
End Function
Function AppendsToIt()
s = s & "!"
AppendsToIt = "p"
End Function
Function Frees()
s = Empty
Frees = "f"
End Function
Function MakesNumber()
s = 42
MakesNumber = "n"
End Function
Function ChangesByRef(ByRef x)
x = x & "?"
ChangesByRef = "r"
End Function
Function Executes()
Execute "s = ""exec"""
Executes = "e"
End Function
Function ExecutesGlobal()
ExecuteGlobal "s = s & ""glob"""
ExecutesGlobal = "g"
End Function
Function Nested(n)
Dim u
u = "u"
u = u & n & F(n) & "."
s = s & "~"
Nested = u
End Function
Function Deep(n)
If n = 0 Then
Deep = "0"
Exit Function
End If
s = s & n & Deep(n - 1) & ";"
Deep = "d" & n
End Function

' main path: a built page
s = ""
For i = 1 To 5
s = s & "<li>" & F(i) & "</li>"
Next
out.Write s
s = "x" : t = "abcdef"
s = s & vbLf & Mid(t, 2) & 1.5 & i & True & Null & "."
out.Write s
' what a call in the chain does to the text does not reach the result
s = "r" : s = s & "-" & Reads() & "-" : out.Write s
s = "a" : s = s & "-" & Assigns() & "-" : out.Write s
s = "p" : s = s & "-" & AppendsToIt() & "-" & AppendsToIt() : out.Write s
s = "f" : s = s & "-" & Frees() & "-" : out.Write s
s = "n" : s = s & "-" & MakesNumber() : out.Write s, TypeName(s)
s = "b" : s = s & "-" & ChangesByRef(s) & "-" : out.Write s
s = "e" : s = s & "-" & Executes() & "-" : out.Write s
s = "g" : s = s & "-" & ExecutesGlobal() & "-" : out.Write s
s = "m" : s = s & "-" & Nested(3) & "-" & Nested(4) : out.Write s
s = "d" : s = s & "-" & Deep(3) : out.Write s
' the chain's text taken by another operator, or in other shapes
s = "c" : s = s & "a" & F(1) = "ca<1>" : out.Write s, TypeName(s)
s = "c" : s = s & "a" & F(1) & "z" = "nope" Or False : out.Write s
s = "c" : s = s & ("a" & F(2)) & "z" : out.Write s
If True Then s = s & "q" & F(3) Else s = "no"
out.Write s
If False Then s = "no" Else s = s & "w" & F(4) & "w"
out.Write s
s = 7 : s = s & "a" & F(5) : out.Write s, TypeName(s)
s = "" : s = s & "" & F(6) & "" : out.Write s
s = "t" : s = s & s & F(7) & s : out.Write s

'== expected
' why: "V = V & <expression>": the result is V's text when the first "&" is reduced followed by each operand, whatever a call in the chain does to V meanwhile; shapes where another operator takes the chain keep their own answer.
' fast paths: same both ways, appends
' output: "<li><1></li><li><2></li><li><3></li><li><4></li><li><5></li>,x\nbcdef1.56True.,r-[r]-,a-a-,p-p-p,f-f-,n-n String,b-r-,e-e-,g-g-,m-u3<3>.-u4<4>.,d-d3,True Boolean,False,ca<2>z,ca<2>zq<3>,ca<2>zq<3>w<4>w,7a<5> String,<6>,tt<7>t"
