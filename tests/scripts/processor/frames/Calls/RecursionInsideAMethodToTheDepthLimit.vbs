Class Deep
Public Reached
Function Down(n)
Reached = n
Down = Down(n + 1)
End Function
Function Sum(n)
If n = 0 Then Sum = 0 Else Sum = n + Sum(n - 1)
End Function
End Class
Dim d, e
Set d = New Deep
Set e = New Deep
out.Write d.Sum(200)
On Error Resume Next
x = d.Down(1)
out.Write Err.Description & " " & (d.Reached > 100)
On Error GoTo 0
out.Write e.Sum(10) & " " & d.Sum(20)
x = e.Down(1)
'== expected
' why: a method that recurses inside its object ends at the frame limit with the full frame stack's error; the object, and another of its class, answer calls again after it.
' hr: E_FAIL
' output: 20100,Memory over True,55 210
' err: number 51, scode 520, description "Memory over", line 5
' fast paths: same both ways
