' Two walks of one array at once each see every element, and an array its
' variable let go of during the inner walk stays whole for both walks and
' goes when the last one ends (the sanitized run finds no leak).
a = Array(1, 2)
For Each x In a : For Each y In a : s = s & x & y : Next : Next
out.Write s
b = Array("p", "q")
For Each x In b
For Each y In b
If x = "q" Then b = Empty
t = t & x & y
Next
Next
out.Write t & IsEmpty(b)
c = Array("m", "n")
For Each x In c
If x = "m" Then
For Each y In c
c = Empty
Exit For
Next
End If
u = u & x
Next
out.Write u & IsEmpty(c)
d = Array(3, 4)
For Each x In d
For Each y In d
Exit For
Next
v = v & x & y
Next
out.Write v
'== expected
' hr: S_OK
' output: 11122122,pppqqpqqTrue,mnTrue,3343
' fast paths: same both ways
