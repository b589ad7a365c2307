Class Maker
  Public Tag
  Public Function Make(k)
    ExecuteGlobal "Dim late" & k & " : late" & k & " = ""L" & k & """"
    made = "local"
    Make = "m" & k
  End Function
  Public Function Quiet()
    Quiet = Tag
  End Function
End Class
Sub Read(o)
  early = "e"
  x = early & o.Make(1) & early
  out.Write x
  x = early & o.Quiet() & early & late1
  out.Write x
End Sub
Dim o, s, i
Set o = New Maker
o.Tag = "q"
Read o
s = "s"
For i = 2 To 3
  s = s & o.Make(i) & s & o.Quiet()
Next
out.Write s, late2, late3, made

'== expected
' why: A script object's method that declares variables through ExecuteGlobal and makes an undeclared local, called inside an expression: names read before and after the call find the variables the words find.
' fast paths: same both ways, members
' output: "em1e,eqeL1,sm2sqm3sm2sqq L2 L3 "
