On Error Resume Next
Dim e, n
n = 0
For Each x In 5
n = n + 1
Next
out.Write Err.Number & " " & Err.Description & " " & n
Err.Clear
For Each x In "abc"
n = n + 1
Next
out.Write Err.Number & " " & n
Err.Clear
For Each x In e
n = n + 1
Next
out.Write Err.Number & " " & n
Err.Clear
For Each x In Null
n = n + 1
Next
out.Write Err.Number & " " & n
'== expected
' why: For Each over a number, a text, Empty or Null is error 451 "Object not a collection", which On Error traps; the loop is skipped to its Next
' hr: S_OK
' output: 451 Object not a collection 0,451 0,451 0,451 0
' fast paths: same both ways
