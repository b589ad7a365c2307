rows = Array(Array(1, 2), Array(3, 4))
If True Then rows(0)(0) = 10 Else rows(0)(0) = 0
If False Then rows(0)(0) = 0 Else rows(0)(1) = 20
For i = 0 To 1
  rows(1)(i) = -i
Next
Sub Fill(n)
  Dim local
  local = Array(Array(0), Array(0))
  local(1)(0) = n
  out.Write local(1)(0)
End Sub
Fill 7
Select Case 1
  Case 1: rows(1)(1) = 99
End Select
out.Write rows(0)(0) & "|" & rows(0)(1) & "|" & rows(1)(0) & "|" & rows(1)(1)
'== expected
' why: an inner array's element is assigned in If and Else branches, loop bodies, Case bodies and a procedure's local
' hr: S_OK
' output: 7,10|20|0|99
' fast paths: same both ways
