Dim f() : ReDim f(2)
Sub Shrink(v)
  ReDim f(0)
  v = "after redim"
End Sub
Sub Clear(v)
  f = Empty
  v = "after clear"
End Sub
Sub Grow(v)
  ReDim Preserve f(5)
  v = "after preserve"
End Sub
Sub Cut(v)
  ReDim Preserve f(0)
  v = "after cut"
End Sub
Sub Other(v)
  f = Array("n", "m")
  v = "after assign"
End Sub
Class Keeper
  Sub Grow(v)
    ReDim Preserve f(3)
    v = "method preserve"
  End Sub
End Class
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
Grow f(1)
out.Write UBound(f) & "|" & f(1)
Cut f(4)
out.Write UBound(f) & "|" & f(0)
ReDim f(2)
Set k = New Keeper
k.Grow f(2)
out.Write UBound(f) & "|" & f(2)
'== expected
' why: the write-back is skipped when the variable no longer holds the array it came from or the element is gone, and never touches freed memory; ReDim Preserve keeps the array
' hr: S_OK
' output: 0|True,Empty,nm,5|after preserve,0|,3|method preserve
' fast paths: same both ways
