' The walked array stays whole while the variable that held it takes other
' values, and goes when the walk ends (the sanitized run finds no leak).
Dim a : a = Array("x", "y", "z")
For Each a In a
out.Write a
Next
Dim b : b = Array(1, 2)
For Each v In b
b = "gone"
out.Write v
Next
out.Write b
Dim c : c = Array("p", "q")
For Each v In c
c = Empty
Exit For
Next
out.Write IsEmpty(c)
'== expected
' hr: S_OK
' output: x,y,z,1,2,gone,True
' fast paths: same both ways
