Class Held
Public n
Sub Class_Terminate()
out.Write "bye" & n
End Sub
End Class
Class Counter
Private k
Public Function Sum(n)
Dim s
For k = 1 To n
s = s + k
Next
Sum = s & "/" & k
End Function
End Class
Sub Twice(ByRef i)
For i = 1 To 2
Next
End Sub
Dim i, j, n, s, t, h, c, words
i = "text"
For i = 1 To 3 : s = s & i : Next : out.Write s, i
Set i = New Held : i.n = 8
For i = 1 To 2
Next
out.Write i
n = 2.5
s = ""
For i = 1 To n
s = s & i
Next
out.Write s, i
s = ""
For i = 3 To i
s = s & i
Next
out.Write s, i
For i = 5 To 1
s = "never"
Next
out.Write s, i
n = -2
s = ""
For i = 9 To 1 Step n
s = s & i
If i = 5 Then Exit For
Next
out.Write s, i
Set c = New Counter
out.Write c.Sum(4), c.Sum(0)
j = 0
Twice j
out.Write j
s = ""
For i = 1 To 3
For j = i To 3
s = s & i & j & " "
Next
Next
out.Write s, i, j
On Error Resume Next
s = ""
For i = 1 To 3
s = s & (10 \ (2 - i)) & " "
Next
out.Write s, i, Err.Number

'== expected
' why: a For head of whole numbers pushes the loop's frame at once and leaves to the entries what they do otherwise: a variable holding an object (its Class_Terminate runs at the head), a fraction as a bound, the variable as its own limit, a loop never entered; an Exit For, a counter that is a class's member or a ByRef parameter, nested loops and errors resumed inside leave the frame as the entries leave it.
' output: 123 4,bye8,3,12 3,3 4,3 5,975 5,10/5 /1,3,11 12 13 22 23 33  4 4,10 -10  4 11
' fast paths: same both ways, fused
