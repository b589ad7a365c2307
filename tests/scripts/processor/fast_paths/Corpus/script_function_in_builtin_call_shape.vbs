Function Len(v)
Len = "len(" & v & ")"
End Function
Function Twice(ByRef n)
n = n + 1
Twice = n * 2
End Function
Dim i, k, x, y, u, t
k = 0
For i = 1 To 3
x = Twice(k)
y = Len(i)
u = UCase(y)
t = t & x & " " & u & " " & k & ";"
Next
out.Write t
'== expected
' why: "X = F(a)" with F a script function (one named like a built-in too) calls the script, also inside a loop beside a built-in call in the same shape; a ByRef argument changes the caller's variable every round.
' fast paths: same both ways
' output: 2 LEN(1) 1;4 LEN(2) 2;6 LEN(3) 3;
