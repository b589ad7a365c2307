Dim log
Function FromFor(n)
Dim i
For i = 1 To 10
FromFor = i
If i = n Then Exit Function
Next
FromFor = "end"
End Function
Function FromForEach(want)
Dim w
FromForEach = "none"
For Each w In Array("a", "b", "c")
FromForEach = w
If w = want Then Exit Function
Next
FromForEach = FromForEach & " end"
End Function
Function FromDo(n)
Dim k
k = 0
Do While True
k = k + 1
FromDo = k * 10
If k = n Then Exit Function
Loop
End Function
Function FromUntil(n)
Dim k
Do
k = k + 1
FromUntil = "u" & k
If k >= n Then Exit Function
Loop Until k = 3
FromUntil = FromUntil & " end"
End Function
Function FromSelectInLoops(target)
Dim i, j
For i = 1 To 3
j = 0
Do
j = j + 1
Select Case i * 10 + j
Case target
FromSelectInLoops = "found " & i & j
Exit Function
Case 99
FromSelectInLoops = "never"
Case Else
FromSelectInLoops = "passed " & i & j
End Select
Loop While j < 2
Next
End Function
Sub LogUntil(n)
Dim i
For i = 1 To 5
For Each w In Array("x", "y")
log = log & i & w
If i = n And w = "y" Then Exit Sub
Next
Next
log = log & " all"
End Sub
Function Leaves(n)
Dim i
Set Leaves = Nothing
For i = 1 To n
Set Leaves = New Marker
Leaves.id = i
If i = 2 Then Exit Function
Next
End Function
Class Marker
Public id
Function FirstAbove(limit)
Dim i
For i = 1 To 100
If i * id > limit Then
FirstAbove = i
Exit Function
End If
Next
End Function
End Class
Dim i, r, w
For i = 1 To 3
r = r & FromFor(i) & " "
Next
out.Write "for " & r & i & " " & FromFor(20)
r = ""
For Each w In Array("b", "z")
r = r & FromForEach(w) & "/" & w & " "
Next
out.Write "for each " & r
out.Write "do " & FromDo(4) & " " & FromUntil(2) & " " & FromUntil(9)
out.Write "select " & FromSelectInLoops(22) & " " & FromSelectInLoops(12) & " " & FromSelectInLoops(5)
log = ""
LogUntil 2
out.Write "sub " & log
log = ""
LogUntil 9
out.Write "sub " & log
i = 0
Do
i = i + 1
out.Write "object " & Leaves(i).id & " " & Leaves(3).FirstAbove(10 * i)
Loop Until i = 2
'== expected
' why: Exit Function and Exit Sub leave every loop and Select Case they stand in, the result being what was set before the Exit (an object too), and the caller's own loops, over a variable of the same name or not, go on where they were.
' hr: S_OK
' output: for 1 2 3 4 end,for each b/b c end/z ,do 40 u2 u3 end,select found 22 found 12 passed 32,sub 1x1y2x2y,sub 1x1y2x2y3x3y4x4y5x5y all,object 1 6,object 2 11
' fast paths: same both ways, fused, direct
