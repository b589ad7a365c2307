Dim g(1, 1)
g(0, 0) = 1 : g(1, 0) = 2 : g(0, 1) = 3 : g(1, 1) = 4
s = ""
For Each x In g
For Each y In g
s = s & x & y & " "
If y = 2 Then Exit For
Next
If x = 3 Then Exit For
Next
g(0, 0) = "free"
out.Write s & g(0, 0)
'== expected
' why: two walks of one grid at once each keep their own place in column order; leaving either walk early leaves the grid unlocked
' hr: S_OK
' output: "11 12 21 22 31 32 free"
' fast paths: same both ways
