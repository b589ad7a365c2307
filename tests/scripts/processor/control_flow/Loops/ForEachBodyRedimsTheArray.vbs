' A body that ReDims the array it walks fails with error 10 and leaves the
' array as it was, alone or in two walks of it at once, and the walk goes on
' under On Error; a body that writes an element goes on. Once the last walk
' ends the array can be resized again (the sanitized run finds no leak).
' Uncaught, ReDim Preserve of a walked array ends the run with error 10.
On Error Resume Next
a = Array(1, 2)
For Each x In a
ReDim a(4)
s = s & x & Err.Number & ";"
Err.Clear
Next
ReDim Preserve a(3)
out.Write s & UBound(a)
b = Array(1, 2)
For Each x In b
For Each y In b
ReDim b(3)
t = t & x & y & Err.Number & ";"
Err.Clear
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
On Error Goto 0
c = Array(1, 2)
For Each x In c
out.Write x
ReDim Preserve c(5)
Next
'== expected
' hr: E_FAIL
' err: number 10, description "This array is fixed or temporarily locked", line 36
' output: 110;210;3,1110;1210;2110;2210;1,111991999,1
' fast paths: same both ways
