Class Item
Public n, s
End Class
Class Noisy
Public n
Private p
Public Property Let Tag(v)
p = v
out.Write "let" & v
End Property
Sub Class_Terminate()
out.Write "bye" & n
ReDim Preserve items(5)
ExecuteGlobal "Dim late" & n
End Sub
End Class
Dim items(), i, t : ReDim items(3)
For i = 0 To 3
Set items(i) = New Item
items(i).n = i * 2
items(i).s = "#" & i
Next
For i = 0 To 3
t = t & items(i).s & items(i).n
Next
out.Write t
For i = 0 To 1
Set items(i) = New Noisy
items(i).n = i
Next
For i = 0 To 1
Set items(i) = New Noisy
items(i).n = i + 10
items(i).Tag = i
Next
out.Write UBound(items), TypeName(items(1)), items(1).n

'== expected
' why: A loop body of New and member puts runs bound once for all its rounds, and leaves to the entries a New whose old value's Class_Terminate runs (here resizing the array and adding globals) and a put of a property.
' fast paths: same both ways, fused
' output: #00#12#24#36,bye0,let0,bye1,let1,5 Noisy 11
