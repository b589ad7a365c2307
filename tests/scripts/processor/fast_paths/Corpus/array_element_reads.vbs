Class Box
Public v
End Class
Dim a(4), m(1, 1), b, i, t, x
For i = 0 To 4
Set a(i) = New Box
a(i).v = "b" & i
Next
m(1, 0) = "m10"
b = Array(10, "s", 2.5)
t = a(2).v & " " & a(4).v & " " & m(1, 0) & " " & b(1) & " " & b(2.4) & " " & b("0")
out.Write t
i = 1
b(i) = b(i) & "!"
out.Write b(1)
x = b(5 - 3)
out.Write x
t = ""
For Each x In b
t = t & x & "/" & b(0) & "/" & b(0.4) & ";"
b(0) = b(0) + 1
b("2") = b(2)
Next
out.Write t

'== expected
' why: array elements read by one whole-number subscript and by other subscripts; the array a For Each walks is read and written inside the loop by both kinds of subscript
' fast paths: same both ways
' output: b2 b4 m10 s 2.5 10,s!,2.5,10/10/10;s!/11/11;2.5/12/12;
