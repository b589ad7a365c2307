Sub Bump(ByRef v, ByVal times)
Dim j
For j = 1 To times
v = v + j * 2
Next
End Sub
Dim x, y, i, n, k, acc, t, s2, lim, e, q, w
' A product that outgrows 64 bits midway: the rounds stop at that statement.
x = 1 : y = 0
For i = 1 To 100
y = y + 1
x = x * 3
Next
out.Write i, y, TypeName(x)
' Narrow integers read as numbers; a text target is replaced.
n = CInt(7) : k = CByte(2) : t = "text"
For i = 1 To 4
t = n * i + k
Next
out.Write t, TypeName(n), TypeName(k)
' A ByRef parameter is assigned through to the caller's variable.
acc = 10
Bump acc, 4
out.Write acc
' The counter assigned in the body, a negative step, a limit from a variable.
For i = 1 To 10
i = i + 1
Next
out.Write i
s2 = 0
For i = 10 To 1 Step -3
s2 = s2 + i
Next
out.Write s2, i
lim = 5
For i = 1 To lim
lim = lim + 1
Next
out.Write i, lim
' Empty read before anything is assigned.
For i = 1 To 3
e = e + i
Next
out.Write e
' Division by zero midway, resumed.
On Error Resume Next
For i = 3 To -1 Step -1
q = 12 \ i
w = w + 1
Next
out.Write q, w, Err.Number
On Error GoTo 0

'== expected
' why: For bodies of whole-number assignments give what the entries give, where they stop midway too.
' output: "101 100 Double,30 Integer Byte,30,11,22 -2,6 10,6,-12 5 11"
' fast paths: same both ways, fused
