Dim r, t, i, z
t = "abc"
r = "kept"
On Error Resume Next
For i = 1 To 2
r = "x" & t * 2
out.Write Err.Number, r
Err.Clear
r = "x" & 1 / z
out.Write Err.Number, r
Err.Clear
r = 5 \ z + 1
out.Write Err.Number, r
Err.Clear
r = "x" & Left(t, -1) & "y"
out.Write Err.Number, Err.Description, r
Err.Clear
r = CInt(40000) & "!"
out.Write Err.Number, r
Err.Clear
r = Mid(t, 0) & Len(t)
out.Write Err.Number, r
Err.Clear
Next
r = "a" & t * 2
out.Write "after", Err.Number, r
_DUMP_
On Error GoTo 0
r = "x" & (1 + _
  t * 3)
out.Write "not reached"

'== expected
' why: An operator or built-in that fails leaves the statement to the words: the same error, line and Err state, the target unchanged.
' fast paths: same both ways, fused
' output: 13 kept,11 kept,11 kept,5 Invalid procedure call or argument kept,6 kept,5 kept,13 kept,11 kept,11 kept,5 Invalid procedure call or argument kept,6 kept,5 kept,after 13 kept
' err: number 13, description "Type mismatch", line 30
