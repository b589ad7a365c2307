Dim s
s = "text"
out.Write "a" & _
  2 * s _
  & "b"
out.Write "never"

'== expected
' why: An operator failing in a call statement's argument is reported on the word where the entries apply it.
' fast paths: same both ways, fused
' err: number 13, line 5
