Dim o, x
Set o = out
x = "a" & o.Keep("b") & "c" & _
  o.Fail() & "d"
out.Write x

'== expected
' why: An uncaught failure of a call while a chain's texts are kept is reported on the call's own line.
' fast paths: same both ways, members
' err: number 51, line 4
