Dim f(2)
Sub Shrink(v)
  ReDim f(0)
  v = "after redim"
End Sub
Sub Clear(v)
  f = Empty
  v = "after clear"
End Sub
Sub Keep(v)
  ReDim Preserve f(5)
  v = "after preserve"
End Sub
Sub Other(v)
  f = Array("n", "m")
  v = "after assign"
End Sub
f(0) = "a" : f(1) = "b" : f(2) = "c"
Shrink f(2)
out.Write UBound(f) & "|" & IsEmpty(f(0))
ReDim f(2)
f(1) = "b"
Clear f(1)
out.Write TypeName(f)
ReDim f(2)
Other f(1)
out.Write f(0) & f(1)
ReDim f(2)
f(1) = "b"
Keep f(1)
out.Write UBound(f) & "|" & f(1)
'== expected
' why: the write-back is skipped when the variable no longer holds the array it came from, and never touches freed memory
' hr: S_OK
' output: 0|True,Empty,nm,5|b
' fast paths: same both ways
