On Error Resume Next
Dim o, x, s
Set o = out
s = "text"
x = "kept"
x = o.Item(1) * s
out.Write x, Err.Number, Err.Description
Err.Clear
x = 1 + _
  o.Item(2) * s _
  & "b"
out.Write x, Err.Number
Err.Clear
x = o.Item(s) & "never"
out.Write x, Err.Number, Err.Description
Err.Clear
x = "a" & o.Fail() & "b"
out.Write x, Err.Number, Err.Description
Err.Clear
x = o.Count & o.Fail()
out.Write x, Err.Number
Err.Clear
x = o.Count + o.Nope
out.Write x, Err.Number, Err.Description
_DUMP_

'== expected
' why: After a call the statement cannot back out: an operator, a second call or a member lookup that fails raises its error as the entries do, the target unchanged.
' fast paths: same both ways, fused, members
' output: "kept 13 Type mismatch,kept 13,kept 13 Type mismatch,kept 51 Internal error,kept 51,kept 438 Object doesn't support this property or method"
