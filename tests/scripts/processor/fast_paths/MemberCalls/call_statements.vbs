On Error Resume Next
Dim o, i, s, n
Set o = out
s = "<b>"
For i = 1 To 3
out.Write "<" & out.Item(i) & s & FormatNumber(i * 1.5, 2) & ">"
Next
out.Write o.Count & "|" & o.Self().Item(4)
n = 5
out.Bump n + 1
out.Write n
out.Write "before" & _
  o.Item(s) & "after"
out.Write Err.Number
Err.Clear
out.Fail "x" & s
out.Write Err.Number, Err.Description
Err.Clear
out.Write "a" & o.None()
out.Write Err.Number
Err.Clear
out.Write

'== expected
' why: A named item's member called as a statement with a computed argument computes it in one step and makes the call as the statement end makes it, failures included.
' fast paths: same both ways, fused, members
' output: "<10<b>1.50>,<20<b>3.00>,<30<b>4.50>,3|40,5,13,51 Internal error,51,"
