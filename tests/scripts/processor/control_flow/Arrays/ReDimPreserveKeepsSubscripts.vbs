Sub Show(r)
  Dim i, j, s
  For i = 0 To UBound(r, 1)
    For j = 0 To UBound(r, 2)
      s = s & "[" & r(i, j) & "]"
    Next
    s = s & "/"
  Next
  out.Write s
End Sub
Dim r()
ReDim r(1, 1)
r(0, 0) = "a" : r(0, 1) = "b" : r(1, 0) = "c" : r(1, 1) = "d"
ReDim Preserve r(1, 2)
Show r
r(0, 2) = "e"
ReDim Preserve r(2, 2)
Show r
ReDim Preserve r(1, 0)
Show r
Dim c()
ReDim c(1, 1, 1)
c(1, 0, 1) = "x" : c(0, 1, 0) = "y"
ReDim Preserve c(2, 1, 3)
out.Write c(1, 0, 1) & c(0, 1, 0) & "|" & IsEmpty(c(1, 0, 3))
'== expected
' why: each value stays at its subscripts whichever dimension changes; values outside the new bounds go, new ones are Empty
' hr: S_OK
' output: [a][b][]/[c][d][]/,[a][b][e]/[c][d][]/[][][]/,[a]/[c]/,xy|True
' fast paths: same both ways
