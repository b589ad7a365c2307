v = lb.Vector
On Error Resume Next
x = "kept"
x = v(0)
out.Write x & " " & Err.Number & " " & Err.Description & ";"
On Error Goto 0
x = v(0)
out.Write "not reached"

'== expected
' why: an element below a 1-based array's first is out of range as any subscript outside the bounds is: error 9, trapped by On Error, the target unchanged; uncaught it ends the run
' items: lb
' hr: failure
' output: kept 9 Subscript out of range;
' error: number 9, scode 1, description "Subscript out of range", line 6, line text "x = v(0)"
