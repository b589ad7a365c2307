out.Write Chain(239).Depth()
On Error Resume Next
x = Chain(240).Depth()
out.Write "not reached"
'== expected
' why: calls from one object's method to another's nest 240 deep; one more ends the run with "Out of stack space" whatever On Error says, as a procedure past its depth does
' prelude: member_chain.vbs
' stack: worker
' hr: failure
' output: 239
' error: number 28, scode 3, description "Out of stack space", line 3
