Function Inner()
  _DUMP_
  Inner = "in"
End Function
Dim s, i, o
s = "Inner"
out.Run s & ""
For i = 1 To 2
  out.Write "<" & i & ">" & s
Next
Set o = out
o.Write "by a variable " & o.Count
out.Self "dropped " & i
On Error Resume Next
out.Fail "x" & s
out.Write Err.Number & "|" & s
out.Run "Missing" & s
out.Write Err.Number
On Error Goto 0
out.Fail "y" & _
  s
out.Write "never"

'== expected
' why: A named item's member called as a statement with a computed argument is called on the values themselves: script run during the call finds the stack the statement end leaves, a failure is reported where the statement ends, and the result is dropped.
' fast paths: same both ways, fused, members
' output: "<1>Inner,<2>Inner,by a variable 3,51|Inner,438"
' err: number 51, line 21
