Class Shelf
Public Items(2)
Sub Put(i, v)
Items(i) = v
End Sub
End Class
Set s = New Shelf
s.Put 1, "a"
out.Write s.Items(1)
s.Put 3, "b"
out.Write "not reached"
'== expected
' why: uncaught, the subscript error ends the run with its number and text on the method's line
' hr: failure
' output: a
' err: number 9, description "Subscript out of range", line 4
' fast paths: same both ways
