Function Sq(ByVal n)
Sq = n * n
End Function
Function G(ByVal n)
n = n + 1
G = n
End Function
Sub Fill(ByVal a)
a(0) = 9
End Sub
Dim k, i, s, arr(1)
k = 4
For i = 1 To 3
s = s + Sq(i) + G(k)
Next
Fill arr
out.Write s, k, TypeName(arr(0))

'== expected
' why: ByVal parameters: copies for the procedure, native code only when never assigned.
' fast paths: same both ways, fused
