g = lb.Grid
s = ""
For Each x In g
s = s & x & " "
Next
out.Write s
'== expected
' why: For Each walks a component's grid (rows 1 to 2, columns -1 to 1) in column order, its first subscript fastest, whatever its lower bounds
' items: lb
' hr: S_OK
' errors: none
' output: "1,-1 2,-1 1,0 2,0 1,1 2,1 "
