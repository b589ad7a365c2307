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
out.Write e.Sum(10) & " " & d.Sum(20)
On Error Resume Next
x = d.Down(1)
out.Write "not reached"
'== expected
' why: a method that recurses inside its object goes as deep as a procedure and ends at the frame limit with the full frame stack's error, which ends the run whatever On Error says, as it does for a procedure.
' hr: failure
' output: 20100,55 210
' err: number 28, scode 3, description "Out of stack space", line 5
' fast paths: same both ways
