out.Write "a"
x = Req.Asked & _
  CLng(Bad)
out.Write "not reached"

'== expected
' why: Uncaught, a host object's failing default value in a built-in after a call ends the run with the object's description on the statement's line.
' items: req, bad, plain
' hr: failure
' output: a
' error: description "no value", line 2
