Dim i, k, log, o
Class Box
Public v
Public Function Big()
Big = v > 2
End Function
End Class
Function Half(n)
Dim h
h = n / 2
Half = h
End Function
Set o = New Box
For i = 0 To 6
o.v = i
If i = 0 Then
log = log & "zero"
ElseIf Half(i) = 1 Then
log = log & "two"
If i > 1 Then log = log & "!" Else log = log & "?"
ElseIf o.Big() And i < 4 Then
log = log & "three"
ElseIf i = 4 Then
For k = 1 To 3
If k = 2 Then
log = log & "k2"
Exit For
Else
log = log & "k"
End If
Next
Else
If i = 5 Then
log = log & "five"
Else
If i > 5 Then log = log & "six" : If i > 9 Then log = log & "no" Else log = log & "yes"
End If
End If
log = log & ";"
Next
On Error Resume Next
If 1 / 0 > 0 Then
log = log & "then"
ElseIf True Then
log = log & "elseif"
Else
log = log & "else"
End If
If Half("x") Then log = log & ",bad" Else log = log & ",else"
log = log & "," & Err.Number
out.Write log

'== expected
' why: An If block's skips go to their block's next branch or End If at once: ElseIf chains whose conditions are computed or call script, nested blocks and one-line Ifs in every branch, Exit For from inside one; a condition that fails under On Error Resume Next enters its Then branch.
' output: zero;;two!;three;kk2;five;sixyes;then,bad,13
' fast paths: same both ways, fused, skips
