Dim n, s
While n < 3
n = n + 1
If n = 2 Then
Do Until n > 100
n = n + 1000
Loop
End If
Wend
Do
s = s + 1
If s >= 2 Then Exit Do
While s < 0
s = 0
Wend
Loop Until s > 5
out.Write n, s

'== expected
' fast paths: same both ways, fused, skips
