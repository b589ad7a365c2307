Dim i, d, s, n, c, e
s = "abc"
n = Null
For i = 1 To 4
d = i * 0.75
If d > 1.5 Then c = c & "a" Else c = c & "b"
If s = "abc" And d < 2 Or Not (i Mod 2 = 0) Then
c = c & "c"
ElseIf Len(s) + i > 6 Then
c = c & "d"
Else
c = c & "e"
End If
If UCase(s) & i = "ABC3" Then c = c & "!"
If i Then c = c & "n"
If e & "" = "" Then c = c & "m"
Next
out.Write c
On Error Resume Next
If n > 1 Then out.Write "null greater" Else out.Write "null not greater"
If s * 2 > 1 Then out.Write "entered " & Err.Number Else out.Write "skipped"
Err.Clear
If 2.5 > s Then out.Write "text against number " & Err.Number
Err.Clear
If Array(n) Then out.Write "array " & Err.Number

'== expected
' why: If tests a computed Boolean in one step; any other value (Null, which no If takes, included), and every failure, is left to the If's own test.
' fast paths: same both ways, fused
' output: bcnmbcnmac!nmadnm,null not greater,entered 13,text against number 13,array 13
