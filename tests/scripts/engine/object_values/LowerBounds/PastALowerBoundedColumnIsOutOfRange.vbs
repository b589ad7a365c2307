g = lb.Grid
On Error Resume Next
g(1, 2) = 5
out.Write Err.Number & " " & Err.Description & ";"
On Error Goto 0
g(1, 2) = 5
out.Write "not reached"

'== expected
' why: a column past a grid's last (columns -1 to 1) is out of range as any subscript outside the bounds is: error 9, trapped by On Error; uncaught it ends the run
' items: lb
' hr: failure
' output: 9 Subscript out of range;
' error: number 9, scode 1, description "Subscript out of range", line 5, line text "g(1, 2) = 5"
