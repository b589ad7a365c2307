v = lb.Vector
On Error Resume Next
x = v(0)
out.Write "not reached"

'== expected
' why: an element below a 1-based array's first ends the run as any subscript out of bounds does
' items: lb
' hr: failure
' output: ""
' error: number 0, scode 518, description "Invalid array index", line 2, line text "x = v(0)"
