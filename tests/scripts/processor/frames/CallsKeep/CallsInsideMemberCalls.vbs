Dim i, x, log, o
Function Row(n)
Dim r
r = "<" & n
Row = r & ">"
End Function
Function Bump(n)
n = n + 10
Bump = n
End Function
Function Fails(n)
Fails = "set"
Fails = n / 0
log = log & "not reached;"
End Function
Function Raises(n)
Err.Raise vbObjectError + 5, "rows", "raised " & n
End Function
Class Box
Public items
Public Sub Put(v)
items = items & v
End Sub
End Class
For i = 1 To 2
out.Write Row(i)
out.Write "[" & Row(i * 10) & "]"
Next
x = 1
out.Write Bump(x)
out.Write "x " & x
Set o = New Box
o.Put Row("b")
o.Put Row(x) & "!"
out.Write o.items
On Error Resume Next
out.Write Fails(1)
out.Write "fails " & Err.Number & log
Err.Clear
o.Put "(" & Fails(2)
out.Write "put " & Err.Number & " " & o.items
Err.Clear
out.Write Raises(3)
out.Write "raises " & Hex(Err.Number) & " " & Err.Source & " " & Err.Description
On Error Goto 0
out.Write Fails(4)
out.Write "not reached"
'== expected
' why: a script Function run from inside a statement that calls a member with its result (out.Write Row(i), o.Put Row(x)) keeps what its call through the entries does: its text joins the argument, ByRef arguments write back, an error inside it goes on to the caller's handler without the member being called, a raised error keeps its number, source and text; one no level handles ends the run on the Function's line.
' hr: failure
' output: <1>,[<10>],<2>,[<20>],11,x 11,<b><11>!,fails 11,put 11 <b><11>!,raises 80040005 rows raised 3
' err: number 11, description "Division by zero", line 13
' fast paths: same both ways, fused, nested
