' Each row: the case's name, Err.Number after it, then the type the target
' holds (String: it kept the "kept" it had before the failing statement) and
' its value.
Dim e, n, r, i, z, t, f
n = Null
t = True
f = False
Sub DoNothing()
End Sub
Function NoResult()
End Function
On Error Resume Next
r = "kept" : r = Not e : out.Write "unset variable " & Err.Number & " " & TypeName(r) & " " & r : Err.Clear
r = "kept" : r = Not Empty : out.Write "Empty " & Err.Number & " " & TypeName(r) & " " & r : Err.Clear
r = "kept" : r = Not NoResult() : out.Write "function without a result " & Err.Number & " " & TypeName(r) : Err.Clear
r = "kept" : r = Not DoNothing() : out.Write "sub's result " & Err.Number & " " & TypeName(r) : Err.Clear
r = "kept" : r = Not 0 : out.Write "zero " & Err.Number & " " & TypeName(r) : Err.Clear
r = "kept" : r = Not "1" : out.Write "numeric text " & Err.Number & " " & TypeName(r) : Err.Clear
r = "kept" : r = Not n : out.Write "null " & Err.Number & " " & TypeName(r) : Err.Clear
r = "kept" : r = Not Null : out.Write "literal null " & Err.Number & " " & TypeName(r) : Err.Clear
r = "kept" : r = Not True : out.Write "true " & Err.Number & " " & TypeName(r) & " " & r : Err.Clear
r = "kept" : r = Not (1 > 2) : out.Write "comparison " & Err.Number & " " & TypeName(r) & " " & r : Err.Clear
r = "kept" : r = Not Not e : out.Write "Not Not unset " & Err.Number & " " & TypeName(r) : Err.Clear
r = "kept" : r = e And t : out.Write "unset And True " & Err.Number & " " & TypeName(r) & " " & r : Err.Clear
r = "kept" : r = t And e : out.Write "True And unset " & Err.Number & " " & TypeName(r) & " " & r : Err.Clear
r = "kept" : r = e Or t : out.Write "unset Or True " & Err.Number & " " & TypeName(r) & " " & r : Err.Clear
r = "kept" : r = f Or e : out.Write "False Or unset " & Err.Number & " " & TypeName(r) & " " & r : Err.Clear
r = "kept" : r = e Xor t : out.Write "unset Xor True " & Err.Number & " " & TypeName(r) & " " & r : Err.Clear
r = "kept" : r = e Or e : out.Write "unset Or unset " & Err.Number & " " & TypeName(r) & " " & r : Err.Clear
r = "kept" : r = e And 1 : out.Write "unset And 1 " & Err.Number & " " & TypeName(r) : Err.Clear
r = "kept" : r = e Or n : out.Write "unset Or null " & Err.Number & " " & TypeName(r) : Err.Clear
r = "kept" : r = 5 Or t : out.Write "5 Or True " & Err.Number & " " & TypeName(r) : Err.Clear
For i = 1 To 2
  r = "kept" : r = Not z : out.Write "loop unset " & Err.Number & " " & TypeName(r) : Err.Clear
  z = "k" : If Not e Then z = "then" Else z = "else"
  out.Write "condition unset " & Err.Number & " " & z : Err.Clear
  z = "k" : If e Or f Then z = "then" Else z = "else"
  out.Write "unset Or False " & Err.Number & " " & z : Err.Clear
Next
Err.Clear
On Error GoTo 0
r = Not "abc"

'== expected
' why: Not of Empty (an unset variable, a procedure that gives nothing) is the whole number -1, so If Not x takes Then for an unset x; And, Or and Xor take Empty as False beside a Boolean and give a Boolean, and 0 beside a number; numbers and number texts combine bit by bit, Null gives Null (True Or Null is True), and a text that is no number is a type mismatch, on every path.
' fast paths: same both ways
' err: number 13, description "Type mismatch"
' output: "unset variable 0 Integer -1,Empty 0 Integer -1,function without a result 0 Integer,sub's result 0 Integer,zero 0 Integer,numeric text 0 Long,null 0 Null,literal null 0 Null,true 0 Boolean False,comparison 0 Boolean True,Not Not unset 0 Integer,unset And True 0 Boolean False,True And unset 0 Boolean False,unset Or True 0 Boolean True,False Or unset 0 Boolean False,unset Xor True 0 Boolean True,unset Or unset 0 Integer 0,unset And 1 0 Integer,unset Or null 0 Null,5 Or True 0 Integer,loop unset 0 Integer,condition unset 0 then,unset Or False 0 else,loop unset 13 String,condition unset 0 then,unset Or False 0 else"
