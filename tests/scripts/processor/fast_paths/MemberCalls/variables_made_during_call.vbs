Function Grow()
  Dim k
  For k = 1 To 200
    ExecuteGlobal "Dim g" & k & " : g" & k & " = " & k
  Next
  s = s & "!"
  Grow = "|"
End Function
Function Quiet()
  Quiet = "-"
End Function
Dim x, s, t, i
s = "a"
t = "b"
x = s & out.Run("Grow") & s & t & g200
out.Write x
For i = 1 To 2
  x = s & out.Run("Quiet") & t & out.Item(1) & i
Next
out.Write x

'== expected
' why: Script a call runs may make so many variables that the page's move: each is read where it lies after the call; a call that runs no script leaves them where they were.
' fast paths: same both ways, members
' output: "a!|a!b200,a!-b102"
