' Whole-number functions with native code, called with whole numbers (the
' native code runs) and with other values (the entries run): both read
' their comparisons and conditions the same way.
Function IsTrue(n)
  If n = True Then IsTrue = 1 Else IsTrue = 0
End Function
Function Sign(n)
  If n > 0 Then
    Sign = 1
  ElseIf n < 0 Then
    Sign = -1
  Else
    Sign = 0
  End If
End Function
Function Truthy(n)
  If n Then Truthy = 1 Else Truthy = 0
End Function
Function CountDown(n)
  Dim k
  k = 0
  Do While n
    n = n - 1
    k = k + 1
  Loop
  CountDown = k
End Function
Dim i, r, e
r = ""
For i = -1 To 1
  r = r & IsTrue(i) & Sign(i) & Truthy(i) & CountDown(i + 1) & " "
Next
r = r & "|"
For Each v In Array(True, False, e, -2.5, "7", "0", 0.5, Null, 3.0)
  r = r & IsTrue(v) & Sign(v) & Truthy(v) & " "
Next
r = r & "| " & CountDown(3.0) & CountDown("2") & CountDown(e)
out.Write r

'== expected
' why: A Boolean beside a number is -1 or 0, an unset value 0, a number text its value beside a number written in the program; a condition is True for any number but 0: native code and the entries agree.
' fast paths: same both ways, fused
' output: "1-110 0001 0112 |1-11 000 000 0-11 011 000 011 000 011 | 320"
