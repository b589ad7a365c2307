On Error Resume Next
block = String(10000, "a")
t = ""
For i = 1 To 1000
  t = t & block
  If Err.Number <> 0 Then Exit For
Next
e1 = Err.Number
intact = Len(t) > 0 And Len(t) Mod 10000 = 0 And Len(t) < 1048576
Err.Clear
Dim a(0)
a(0) = ""
For i = 1 To 1000
  a(0) = a(0) & block
  If Err.Number <> 0 Then Exit For
Next
e2 = Err.Number
intact = intact And Len(a(0)) Mod 10000 = 0
t = Empty
a(0) = Empty
i = Empty
out.Write e1 & "|" & e2 & "|" & intact

'== expected
' why: appending to a variable or an element stops at the budget with error 7, the text whole as it was before the failed append
' memory budget: 4194304
' fast paths: same both ways
' output: 7|7|True
