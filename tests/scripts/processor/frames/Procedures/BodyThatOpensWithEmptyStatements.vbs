Class C
Function G : G = 7 : End Function
Function F()

:
F = 1 / 0
End Function
End Class
Function P(n)
: :

P = n \ 0
End Function
Function Q : Q = "q" : End Function
Dim o
Set o = New C
out.Write o.G() & Q() & Q
On Error Resume Next
out.Write o.F()
out.Write Err.Description
Err.Clear
On Error GoTo 0
x = P(3)
'== expected
' why: a procedure whose body opens with empty lines and colons, or follows its header on the same line, starts at its first statement, and a failure there names that statement's line.
' hr: E_FAIL
' output: 7qq,Division by zero
' err: number 11, scode 1, description "Division by zero", line 12
' fast paths: same both ways
