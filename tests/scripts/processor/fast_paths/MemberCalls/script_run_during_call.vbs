Function Inner()
  _DUMP_
  Inner = "in" & s
End Function
Function Broken()
  Broken = 1 / 0
End Function
Dim x, s
s = "a"
x = s & "<" & out.Run("Inner") & ">" & out.Item(2)
out.Write x
On Error Resume Next
x = s & out.Run("Broken") & "never"
out.Write x, Err.Number

'== expected
' why: Script the engine runs inside a call finds the stack the entries hold below the call (its _DUMP_ shows it); an error there fails the call.
' fast paths: same both ways, members
