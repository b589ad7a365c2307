Dim n, s
Do
n = n + 1
If n > 3 Then Exit Do
Do While n > 100
s = s - 1
Loop
For k = 1 To 2
s = s + k
Next
Select Case n
Case 1
s = s * 2
End Select
Loop
out.Write n, s

'== expected
' fast paths: same both ways, fused, skips
