On Error Resume Next
Dim i, s, c, a, x
a = Array(10, 20, 30, 40)
For i = 1 To 4
x = 1 \ 0
s = s + Err
If Err = 11 Then c = c + 1
If i < Err Then c = c + 10
Err.Clear
Next
x = 1 \ 0
Select Case Err
Case 1
c = 0
Case 11
c = c + 100
End Select
Err.Clear
Err.Raise 2
out.Write s, c, a(Err), -Err, Err Mod 2, Err * i

'== expected
' why: Objects stand for their default values; numbers in logic are refused.
' fast paths: same both ways, fused
