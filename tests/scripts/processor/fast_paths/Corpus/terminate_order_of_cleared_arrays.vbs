Class T
Public name
Sub Class_Terminate()
out.Write "-" & name
End Sub
End Class
Dim items(), i : ReDim items(3)
For i = 0 To 3
Set items(i) = New T
items(i).name = "t" & i
Next
Set items(2) = New T
items(2).name = "u2"
out.Write "replaced"
ReDim items(1)
out.Write "redim"
For i = 0 To 1
Set items(i) = New T
items(i).name = "v" & i
Next
items = Empty
out.Write "cleared"

'== expected
' why: objects in an array made by New and given members terminate in element order when the array goes, each once, and a replaced element at once
' fast paths: same both ways, direct, reuses
' output: -t2,replaced,-t0,-t1,-u2,-t3,redim,-v0,-v1,cleared
