Class Acc
Private n, sum
Public last
Private Sub Class_Initialize()
n = 0
sum = 0
End Sub
Public Sub Add(v)
n = n + 1
sum = sum + v
last = v
End Sub
Public Sub Bump(x)
x = x + 100
End Sub
Public Sub Keep(ByVal x)
x = x + 100
End Sub
Public Sub Fail(v)
last = "before"
last = v / 0
last = "after"
End Sub
Public Sub Raise(v)
Err.Raise vbObjectError + 7, "acc", "raised " & v
End Sub
Public Sub Count(k)
Dim j
For j = 1 To k
n = n + 1
If j = 2 Then Exit Sub
Next
End Sub
Public Function Result()
Result = sum & "/" & n & "/" & last
End Function
End Class
Dim a, b, i, x, log, d, s
Set a = New Acc
For i = 1 To 5
a.Add i * 0.5
Next
log = "adds: " & a.Result()
a.Add 7
a.Add "1" & 5
log = log & ",whole: " & a.Result()
x = 1
a.Bump x
log = log & ",byref: " & x
a.Bump (x)
a.Keep x
log = log & ",byval: " & x
On Error Resume Next
a.Fail 2 * 1
log = log & ",fail: " & Err.Number & " " & a.last
Err.Clear
a.Raise "r" & 1
log = log & ",raise: " & Hex(Err.Number) & " " & Err.Source & " " & Err.Description
Err.Clear
a.Missing 1 + 1
log = log & ",missing: " & Err.Number
Err.Clear
Set b = Nothing
b.Add 1 + 1
log = log & ",nothing: " & Err.Number
Err.Clear
b = 5
b.Add 1 + 1
log = log & ",not an object: " & Err.Number
Err.Clear
On Error Goto 0
Set b = New Acc
b.Count 1 + 4
log = log & ",exit: " & b.Result()
Set d = out
d.Write "other " & b.last
out.Write log
a.Fail 4 / 2
s = "not reached"
'== expected
' why: a Sub of a script object held in a variable, called as a statement with a computed argument, runs as the words call it: arguments by reference or by value, whole numbers and other values, an error inside the method going on to the caller's handler, a raised error keeping its number, source and text, a missing member, Nothing or no object at all failing as they do, Exit Sub from inside a loop, another library's object called the same way; an unhandled error ends the run on the method's line.
' hr: failure
' output: other ,adds: 7.5/5/2.5,whole: 29.5/7/15,byref: 101,byval: 101,fail: 11 before,raise: 80040007 acc raised r1,missing: 438,nothing: 424,not an object: 424,exit: 0/2/
' err: number 11, description "Division by zero", line 21
' fast paths: same both ways, fused, direct
