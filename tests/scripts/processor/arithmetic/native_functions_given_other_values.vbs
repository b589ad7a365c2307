' Sum and Scale compute whole numbers natively; each row hands them
' something else and writes what they gave, "k" and the error when they failed.
Function Sum(a, b)
Sum = a + b
End Function
Function Scale(a, b)
Dim t
t = a * b
Scale = t - a
End Function
Dim x, e, i
For i = 1 To 3
x = Sum(i, i)
Next
out.Write "whole numbers " & x & " " & Scale(4, 5)
On Error Resume Next
x = "k" : x = Sum(True, True) : out.Write "True + True " & x & "/" & Err.Number : Err.Clear
x = "k" : x = Sum(e, "007") : out.Write "Empty + text " & x & " " & TypeName(x) & "/" & Err.Number : Err.Clear
x = "k" : x = Sum(e, True) : out.Write "Empty + True " & x & " " & TypeName(x) & "/" & Err.Number : Err.Clear
x = "k" : x = Scale(True, 3) : out.Write "Boolean scaled " & x & "/" & Err.Number : Err.Clear
x = "k" : x = Sum(1E+308, 1E+308) : out.Write "overflow " & x & "/" & Err.Number : Err.Clear
x = "k" : x = Scale("abc", 2) : out.Write "text " & x & "/" & Err.Number : Err.Clear
x = "k" : x = Sum("99999999999999999999", 0) : out.Write "text past 64 bits " & x & "/" & Err.Number : Err.Clear
x = "k" : x = Sum(9223372036854775807, 1) : out.Write "sum past 64 bits " & x & "/" & Err.Number : Err.Clear
x = "k" : x = Scale(#2024-03-15#, 2) : out.Write "date " & x & "/" & Err.Number : Err.Clear
For i = 1 To 3
x = Sum(i, True)
Next
out.Write "loop " & x

'== expected
' why: a function that runs as native code on whole numbers gives, for Booleans, Empty, doubles past the range, texts and dates, what its statements give through the entries, in a loop too.
' fast paths: same both ways, fused
' output: "whole numbers 6 16,True + True -2/0,Empty + text 007 String/0,Empty + True True Boolean/0,Boolean scaled -2/0,overflow k/6,text k/13,text past 64 bits 1E+20/0,sum past 64 bits 9.22337203685478E+18/0,date k/13,loop 2"
