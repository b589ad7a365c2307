g = lb.Grid
On Error Resume Next
g(1, 2) = 5
out.Write "not reached"

'== expected
' why: a column past a grid's last (columns -1 to 1) ends the run as any subscript out of bounds does
' items: lb
' hr: failure
' output: ""
' error: number 0, scode 518, description "Invalid array index", line 2, line text "g(1, 2) = 5"
