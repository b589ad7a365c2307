Dim i, k, log
Function Code(n)
Dim c
c = n Mod 4
Code = c
End Function
For i = 0 To 7
Select Case Code(i)
Case 0: log = log & "a"
Case 1, 2
log = log & "b"
Select Case i
Case 1
log = log & "1"
If i = 1 Then
log = log & "!"
Else
log = log & "?"
End If
Case Else
log = log & "x"
End Select
Case "3"
log = log & "text"
Case Else
log = log & "never"
End Select
Select Case i
Case 6, 7
For k = 1 To 2
Select Case k
Case 1
log = log & "k"
Case 2
Exit For
End Select
Next
End Select
log = log & ";"
Next
out.Write log

'== expected
' why: A Select's skips go to the next Case or to End Select at once: a Case on one line with its body, several values, nested Selects and Ifs in a body, a Case that matches no value, Exit For from a Select inside a loop.
' output: a;b1!;bx;text;a;bx;bxk;textk;
' fast paths: same both ways, fused, skips
