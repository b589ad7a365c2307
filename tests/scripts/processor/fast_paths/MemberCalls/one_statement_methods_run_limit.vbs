Dim c, d
On Error Resume Next
Set c = Chain(150)
d = c.Depth()
out.Write d & "|" & Err.Number
d = "unwritten"
d = (New Leaf).Forever()
out.Write "not reached"

'== expected
' why: Every call of a one-statement method is a run of its own against the limit of nested member calls: a chain of 150 answers; a method calling itself ends the run with the limit's error, whatever On Error says, as a procedure calling itself does.
' prelude: member_chain.vbs
' fast paths: same both ways, members
' output: "150|0"
' err: number 28, scode 3, description "Out of stack space"
