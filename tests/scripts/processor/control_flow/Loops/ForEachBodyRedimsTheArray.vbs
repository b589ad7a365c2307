' A body that ReDims or writes the array it walks, alone or in two walks of
' it at once, leaves the walks on the old elements; the old array goes when
' the last walk ends (the sanitized run finds no leak). ReDim Preserve of a
' walked array ends the run, which frees both walks.
a = Array(1, 2)
For Each x In a
ReDim a(4)
s = s & x
Next
out.Write s & UBound(a)
b = Array(1, 2)
For Each x In b
For Each y In b
ReDim b(3)
t = t & x & y
Next
Next
out.Write t & UBound(b)
d = Array(1, 2)
For Each x In d
For Each y In d
d(1) = 9
v = v & x & y
Next
Next
out.Write v & d(1)
c = Array(1, 2)
For Each x In c
For Each y In c
out.Write x & y
ReDim Preserve c(5)
Next
Next
'== expected
' hr: E_FAIL
' err: line 31
' output: 124,111222223,111991999,11
' fast paths: same both ways
