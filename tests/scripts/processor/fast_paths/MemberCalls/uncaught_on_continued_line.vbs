Dim o, x, s
Set o = out
s = "text"
x = "a" & _
  o.Item(2) * s _
  & "b"
out.Write x

'== expected
' why: An operator failing after a call is reported on the word where the entries apply it, on a continued statement too.
' fast paths: same both ways, members
' err: number 13, line 6
