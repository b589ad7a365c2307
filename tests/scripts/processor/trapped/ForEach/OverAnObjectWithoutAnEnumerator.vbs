Class Plain
Public v
End Class
On Error Resume Next
n = 0
For Each k In out
n = n + 1
Next
out.Write Err.Number & " " & n
Err.Clear
For Each k In New Plain
n = n + 1
Next
out.Write Err.Number & " " & n
'== expected
' why: an object that hands out no enumerator (a host's item, a script object) is no collection: error 451, the loop skipped
' hr: S_OK
' output: 451 0,451 0
' fast paths: same both ways
