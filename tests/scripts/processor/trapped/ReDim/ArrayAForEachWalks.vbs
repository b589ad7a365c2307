Function Walk(list)
On Error Resume Next
Dim x, s
For Each x In list
ReDim Preserve list(5)
s = s & x & ":" & Err.Number & " "
Err.Clear
Next
Walk = s & UBound(list)
End Function
Dim a
a = Array("a", "b")
out.Write Walk(a)
On Error Resume Next
For Each x In a
ReDim a(9)
out.Write x & Err.Description
Err.Clear
Next
ReDim Preserve a(3)
out.Write Err.Number & " " & UBound(a)
'== expected
' why: ReDim or ReDim Preserve of an array a For Each walks is error 10, which On Error traps: the walk goes on over the same elements, and once it ends the array can be resized
' hr: S_OK
' output: a:10 b:10 1,aThis array is fixed or temporarily locked,bThis array is fixed or temporarily locked,0 3
' fast paths: same both ways
