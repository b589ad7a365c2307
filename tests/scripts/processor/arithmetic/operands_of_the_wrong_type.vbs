' Each row: the case's name, then the value the target kept ("kept") and the
' error number with its description.
Class Plain
Public v
End Class
Function Twice(x)
Twice = x * 2
End Function
Dim r, t, o, n, a(1), i
t = "abc"
Set o = New Plain
n = Null
On Error Resume Next
r = "kept" : r = "abc" * 2 : out.Write "text * 2: " & r & "/" & Err.Number & " " & Err.Description : Err.Clear
r = "kept" : r = t + 1 : out.Write "text + 1: " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = 1 - t : out.Write "1 - text: " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = t / 2 : out.Write "text / 2: " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = t \ 2 : out.Write "text \ 2: " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = t Mod 2 : out.Write "text Mod 2: " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = 2 ^ t : out.Write "2 ^ text: " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = -t : out.Write "minus text: " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = "" + 1 : out.Write "empty text + 1: " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = "nan" * 2 : out.Write "nan * 2: " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = o + 1 : out.Write "object + 1: " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = 3 * o : out.Write "3 * object: " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = o \ 1 : out.Write "object \ 1: " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = a * 2 : out.Write "array * 2: " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = Twice(t) : out.Write "in a procedure: " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = Eval("t * 2") : out.Write "in Eval: " & r & "/" & Err.Number : Err.Clear
For i = 1 To 2
r = "kept" : r = t * i : out.Write "in a loop: " & r & "/" & Err.Number : Err.Clear
Next
r = "kept" : r = n * 2 : out.Write "Null * 2: " & r & "/" & Err.Number : Err.Clear
Err.Clear
On Error GoTo 0
r = t * 2

'== expected
' why: an operator that cannot use a value because of its type (a text that reads as no number, an object without a default value, an array) reports error 13 "Type mismatch", in a procedure, in Eval and in a loop too; Null gives Null.
' fast paths: same both ways, fused
' err: number 13, description "Type mismatch", line 36
' output: "text * 2: kept/13 Type mismatch,text + 1: kept/13,1 - text: kept/13,text / 2: kept/13,text \\ 2: kept/13,text Mod 2: kept/13,2 ^ text: kept/13,minus text: kept/13,empty text + 1: kept/13,nan * 2: kept/13,object + 1: kept/13,3 * object: kept/13,object \\ 1: kept/13,array * 2: kept/13,in a procedure: kept/13,in Eval: kept/13,in a loop: kept/13,in a loop: kept/13,Null * 2: /0"
