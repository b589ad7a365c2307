Sub P(x)
out.Write "[" & x & "]"
End Sub
Function F(x)
F = "<" & x & ">"
End Function
nm = "Ann"
out.Write ("Hello ") & nm
P ("a") & "b"
P ("c")
P "d" & ("e")
out.Write F("f") & "g"
s = F("h") & "i"
out.Write s
out.Write (1 + 2) * 3
'== expected
' why: A ")" closing a call statement's own parenthesised list, with a binary operator after it, makes that list the first operand of the only argument; a call inside an expression, or a list with nothing after it, is called at once.
' hr: S_OK
' output: Hello Ann,[ab],[c],[de],<f>g,<h>i,9
' fast paths: same both ways
