Dim r()
ReDim r(1, 0)
r(0, 0) = 1 : r(1, 0) = 2
ReDim Preserve r(1, 1)
r(0, 1) = 3 : r(1, 1) = 4
s = ""
For Each x In r
s = s & x
Next
ReDim r(2, -1)
n = 0
For Each x In r
n = n + 1
Next
ReDim e(-1)
For Each x In e
n = n + 1
Next
out.Write s, n
'== expected
' why: a grid grown with ReDim Preserve is walked in column order; an array with an empty dimension, or an empty one, has nothing to walk
' hr: S_OK
' output: 1234 0
' fast paths: same both ways
