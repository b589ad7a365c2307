' Each row: the case's name, Err.Number after it, then the type the target
' holds (String: it kept the "kept" it had before the failing statement).
Dim e, n, r, i, z
n = Null
Sub DoNothing()
End Sub
Function NoResult()
End Function
On Error Resume Next
r = "kept" : r = Not e : out.Write "unset variable " & Err.Number & " " & TypeName(r) : Err.Clear
r = "kept" : r = Not Empty : out.Write "Empty " & Err.Number & " " & TypeName(r) : Err.Clear
r = "kept" : r = Not NoResult() : out.Write "function without a result " & Err.Number & " " & TypeName(r) : Err.Clear
r = "kept" : r = Not DoNothing() : out.Write "sub's result " & Err.Number & " " & TypeName(r) : Err.Clear
r = "kept" : r = Not 0 : out.Write "zero " & Err.Number & " " & TypeName(r) : Err.Clear
r = "kept" : r = Not "1" : out.Write "numeric text " & Err.Number & " " & TypeName(r) : Err.Clear
r = "kept" : r = Not n : out.Write "null " & Err.Number & " " & TypeName(r) : Err.Clear
r = "kept" : r = Not Null : out.Write "literal null " & Err.Number & " " & TypeName(r) : Err.Clear
r = "kept" : r = Not True : out.Write "true " & Err.Number & " " & TypeName(r) & " " & r : Err.Clear
r = "kept" : r = Not (1 > 2) : out.Write "comparison " & Err.Number & " " & TypeName(r) & " " & r : Err.Clear
For i = 1 To 2
  r = "kept" : r = Not z : out.Write "loop unset " & Err.Number & " " & TypeName(r) : Err.Clear
  z = "k" : If Not e Then z = "then" Else z = "else"
  out.Write "condition unset " & Err.Number & " " & z : Err.Clear
Next
Err.Clear
On Error GoTo 0
r = Not e

'== expected
' why: Not works on Booleans; Empty (an unset variable, a procedure that gives nothing) is a type mismatch like a number, and Null gives Empty without an error, on every path.
' fast paths: same both ways
' err: number 13, description "Type mismatch"
' output: unset variable 13 String,Empty 13 String,function without a result 13 String,sub's result 13 String,zero 13 String,numeric text 13 String,null 0 Empty,literal null 0 Empty,true 0 Boolean False,comparison 0 Boolean True,loop unset 13 String,condition unset 13 then,loop unset 13 String,condition unset 13 then
