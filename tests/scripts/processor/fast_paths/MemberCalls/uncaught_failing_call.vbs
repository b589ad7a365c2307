Dim o, x
Set o = out
x = "a"
x = o.Count & _
  o.Fail()
out.Write x

'== expected
' why: A second call that fails ends the run on its own line, as the entries end it.
' fast paths: same both ways, members
' err: number 51, line 5
