hits = 42 : hab = "H"
Const k = &H20
Class C
  Public v
  Function M()
    M = "v="&v&hab
  End Function
End Class
Set o = New C
o.v = 7
out.Write o.M() & "|" & Eval("""n=""&hits") & "|" & Eval("&H10 + 1")
Execute "y = ""x""&hab & &H41"
ExecuteGlobal "Const g = &b11 : z = ""g""&g"
out.Write "|" & y & "|" & z & "|" & k

'== expected
' why: Texts read by Eval, Execute and ExecuteGlobal, class methods and Const declarations take "&" after an operand as the operator and &H/&B where an operand is expected, as page text does.
' hr: S_OK
' errors: none
' output: v=7H|n=42|17|xH65|g3|32
