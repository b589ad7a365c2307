Function F(x)
F = "<" & x & ">"
End Function
s = "a" & _
  "b" & _
  F("c")
out.Write s
out.Write _
  ("d") & "e"
out.Write F("g") _
  & "h"
Dim a(2)
a(1) _
  = 3
out.Write a(1) _
  = 3
'== expected
' why: Words joined across a line continuation are neighbours as if written on one line.
' hr: S_OK
' output: ab<c>,de,<g>h,True
' fast paths: same both ways
