Dim n, t
n = 5 : t = "ab"
y = n + (1)
out.Write y, (n), n * (2 + 1), t & (t)
z = (n)
out.Write z & (t)
If (n) = 5 Then out.Write "ok"
Select Case (n)
Case (5)
out.Write "five"
End Select
'== expected
' why: a parenthesis after an operator, a comma, "=" or a statement word opens an operand of its own: it never indexes the value before it
' hr: S_OK
' output: 6 5 15 abab,5ab,ok,five
' fast paths: same both ways
