Class V
Public Default Property Get Value
Value = 3
End Property
End Class
Set v = New V
s = v + 1
If v = 3 Then c = 1
out.Write s & c

'== expected
' why: A script class's default property is its value.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: 41
