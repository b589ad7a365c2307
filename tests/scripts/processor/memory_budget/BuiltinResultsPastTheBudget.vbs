On Error Resume Next
Dim r(4)
s = String(2000000, "q")
r(0) = Err.Number
Err.Clear
s = Space(2000000)
r(1) = Err.Number
Err.Clear
small = String(100000, "a")
s = Replace(small, "a", "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbb")
r(2) = Err.Number
Err.Clear
parts = Split(String(500000, ","), ",")
r(3) = Err.Number
Err.Clear
s = Join(Array(small, small, small, small, small, small, small, small, small, small, small), "")
r(4) = Err.Number & " " & Err.Description
small = Empty
out.Write Join(r, ",") & "|" & IsEmpty(s) & "|" & IsEmpty(parts)

'== expected
' why: a built-in whose result would pass the run's memory budget fails with error 7, which On Error traps; nothing is assigned
' memory budget: 4194304
' fast paths: same both ways
' output: 7,7,7,7,7 Out of memory|True|True
