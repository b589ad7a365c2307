Dim a(2)
a(0) = "x" : a(1) = "y" : a(2) = "z"
For Each v In a
out.Write v
Next
'== expected
' hr: S_OK
' output: x,y,z
