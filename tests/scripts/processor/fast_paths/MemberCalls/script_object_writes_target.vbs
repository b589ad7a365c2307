Class Item
Public Name, Mode
Public Function Html()
If Mode = 1 Then s = "reset"
If Mode = 2 Then s = 5
If Mode = 3 Then Set items(2) = Nothing
If Mode = 4 Then s = items
Html = "<" & Name & ">"
End Function
End Class
Dim items(4), i, s
For i = 0 To 4
Set items(i) = New Item
items(i).Name = "n" & i
items(i).Mode = i
Next
s = ""
On Error Resume Next
For i = 0 To 4
s = s & items(i).Html()
out.Write s, Err.Number
Err.Clear
Next
out.Write IsArray(s), Err.Number

'== expected
' why: A script object's method called inside "s = s & ..." may change s, or the array it came from: the append reads s as it is after the call, as the words do.
' fast paths: same both ways, members
' output: "<n0> 0,reset<n1> 0,5<n2> 0,5<n2><n3> 0,True 0"
