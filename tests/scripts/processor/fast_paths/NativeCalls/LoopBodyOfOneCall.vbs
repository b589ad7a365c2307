Dim i, n, x
Function Skip(k)
 i = i + k
 n = n + 1
 Skip = i
End Function
n = 0
For i = 1 To 20
 x = Skip(2)
Next
out.Write i, n, x
n = 0
For i = 1 To 300
 x = Skip(1)
 If i = 150 Then i = 0.5
Next
out.Write i, n, x
n = 0
For i = 9223372036854775800 To 9223372036854775806
 x = Skip(1)
Next
out.Write i, n, x

'== expected
' output: 22 7 21,301.5 225 300.5,9.22337203685478E+18 4 9223372036854775807
' fast paths: same both ways, fused
' why: a For body of one call of a function with native code that assigns the loop's own counter counts on from what the call left, also once the counter holds a fraction and where the call's sum leaves 64 bits
