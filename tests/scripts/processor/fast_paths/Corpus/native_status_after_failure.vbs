Function Id(a)
Id = a
End Function
Function Inc(a)
Inc = a + 1
End Function
On Error Resume Next
Dim z, x, y
z = 1 \ 0
x = Id(5)
z = 1 \ 0
y = Inc(5)
out.Write x, y

'== expected
' fast paths: same both ways, fused
