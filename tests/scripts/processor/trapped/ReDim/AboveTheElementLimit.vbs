Sub Grow(ByRef list, n)
On Error Resume Next
ReDim Preserve list(n)
out.Write Err.Number & " " & Err.Description & " " & UBound(list)
End Sub
Dim a()
ReDim a(2)
Grow a, 16777216
Grow a, 4
On Error Resume Next
ReDim a(4096, 4096)
out.Write Err.Number & " " & UBound(a)
Err.Clear
Dim big(16777216)
out.Write Err.Number
'== expected
' why: an array above the element limit, by ReDim, ReDim Preserve or a Dim, is error 7 "Out of memory", which On Error traps; the array stays as it was
' hr: S_OK
' output: 7 Out of memory 2,0  4,7 4,7
' fast paths: same both ways
