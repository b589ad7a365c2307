On Error Resume Next
ReDim a(1000000)
e1 = Err.Number
Err.Clear
ReDim a(10)
a(10) = "x"
ReDim Preserve a(2000000)
e2 = Err.Number
Err.Clear
b = a
c = Array(1, 2, 3)
out.Write e1 & "|" & e2 & "|" & UBound(a) & "|" & a(10) & "|" & UBound(b) & "|" & Err.Number

'== expected
' why: ReDim and ReDim Preserve past the budget fail with error 7 and leave the array as it was; smaller arrays are made after
' memory budget: 4194304
' fast paths: same both ways
' output: 7|7|10|x|10|0
