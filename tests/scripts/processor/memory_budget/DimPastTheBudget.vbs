On Error Resume Next
Dim a(1000000), b(3)
e = Err.Number
Err.Clear
b(3) = "x"
out.Write e & "|" & UBound(a) & "|" & b(3) & "|" & Err.Number

'== expected
' why: an array declared past the budget fails its Dim with error 7 where it stands, which On Error traps; the name is an empty array and the other declarations stand
' memory budget: 4194304
' fast paths: same both ways
' output: 7|-1|x|0
