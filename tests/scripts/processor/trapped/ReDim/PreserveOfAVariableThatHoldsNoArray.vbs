Dim x
ReDim Preserve x(2)
x(2) = "a"
n = 5
ReDim Preserve n(1)
out.Write UBound(x) & x(2) & " " & UBound(n) & IsEmpty(n(0))
'== expected
' why: ReDim Preserve of a variable that holds no array makes one, as ReDim does: there is nothing to keep
' hr: S_OK
' output: 2a 1True
' fast paths: same both ways
