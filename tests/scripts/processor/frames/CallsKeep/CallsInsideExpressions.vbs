Dim log, t, g, a
Function Bot(n)
Bot = "set"
log = log & "bot;"
Bot = n / 0
log = log & "bot after;"
End Function
Function Mid2(n)
Mid2 = "mid"
Mid2 = Bot(n) & "!"
log = log & "mid after;"
End Function
Function TopR(n)
Dim r
On Error Resume Next
r = "kept"
r = Mid2(n) & "?"
TopR = "top " & Err.Number & " " & r
End Function
Function Raises(n)
Raises = n
Err.Raise vbObjectError + 9, "deep", "raised " & n
End Function
Function Catches(n)
Dim r
On Error Resume Next
r = 1 + Raises(n)
Catches = (Err.Number - vbObjectError) & " " & Err.Source & " " & Err.Description & " " & IsEmpty(r)
End Function
Function Fails(n)
Dim q
q = n / 0
Fails = q
End Function
Sub TryIf()
On Error Resume Next
If Fails(1) > 0 Then
log = log & "then;"
Else
log = log & "else;"
End If
log = log & "after " & Err.Number & ";"
End Sub
Function Bump(ByRef v, n)
v = v + n
Bump = v * 10
End Function
Function Twice(ByRef v)
Twice = Bump(v, 1) + Bump(v, 2)
End Function
Function Copy(ByVal v)
v = v & "+"
Copy = v
End Function
Function FirstOver(limit, stepBy)
Dim i, j
For i = 1 To 10
For j = 1 To 10
If i * j * stepBy > limit Then
FirstOver = i & "x" & j
Exit Function
End If
Next
Next
FirstOver = "none"
End Function
Function MakeName(n)
ExecuteGlobal "made" & n & " = " & n
MakeName = n * 2
End Function
Function Fact(n)
If n <= 1 Then Fact = 1 Else Fact = n * Fact(n - 1)
End Function
Function Wrap(tag, text)
Dim r
r = "<" & tag & ">"
r = r & text
Wrap = r & "</" & tag & ">"
End Function
Sub AddTo(ByRef total, v)
Dim w
w = v * 2
total = total + w
End Sub
Sub Breaks(n)
Dim q
q = n / 0
log = log & "sub after;"
End Sub
Class Box
End Class
Class Named
Public Name
End Class
Function Describe(o)
Dim s
s = "[" & o.Name
Describe = s & "]"
End Function
Function SumOf(arr)
Dim k, s
s = 0
For k = 0 To UBound(arr)
s = s + arr(k)
Next
SumOf = s
End Function
Function Swap(ByRef o)
Set o = New Named
o.Name = "new"
Swap = 1
End Function
Function MakeBox(n)
Set MakeBox = New Box
End Function
Class Acc
Private total
Function AddUp(x)
total = total + Scale2(x)
AddUp = total
End Function
Private Function Scale2(x)
Dim s
s = x * 2
Scale2 = s
End Function
End Class
log = ""
g = TopR(1)
out.Write "levels: " & g & " " & log
g = Catches(4)
out.Write "raised: " & g
log = ""
TryIf
out.Write "if: " & log
t = 1
g = Bump(t, 5) + t
out.Write "byref: " & t & " " & g
g = Twice(t) - 1
out.Write "twice: " & t & " " & g
g = Copy(t) & "|"
out.Write "byval: " & t & " " & g
g = "<" & FirstOver(20, 1) & ">"
out.Write "exit: " & g & FirstOver(5000, 1)
g = 1 + MakeName(3)
out.Write "names: " & g & " " & made3
g = Fact(12)
out.Write "recursion: " & g
g = "[" & Wrap("b", "x") & "]"
out.Write "text: " & g
Dim nb, arr2
Set nb = New Named
nb.Name = "n"
g = Describe(nb) & "!"
out.Write "object argument: " & g
arr2 = Array(1, 2, 3)
g = SumOf(arr2) * 2
out.Write "array argument: " & g
g = Swap(nb) + 1
out.Write "object byref: " & g & " " & nb.Name
Dim t2
t2 = 1
AddTo t2, 3
AddTo t2, 0.5
out.Write "sub: " & t2
Set a = New Acc
a.AddUp 1
a.AddUp 2
out.Write "method: " & a.AddUp(3)
On Error Resume Next
g = "before"
g = MakeBox(1)
out.Write "object: " & Err.Number & " " & g
Err.Clear
log = ""
g = "before"
g = Bot(2)
out.Write "assigned: " & Err.Number & " " & g & " " & log
Err.Clear
g = Copy("a")
out.Write "plain: " & Err.Number & " " & g
log = ""
Breaks 1
out.Write "sub error: " & Err.Number & " [" & log & "]"
Err.Clear
On Error Goto 0
g = 2 + Bot(3)
out.Write "not reached"
'== expected
' why: a script Function run from inside an expression, an assignment or a call statement keeps what its call through the entries does: an error goes on at the nearest level with On Error Resume Next (the statements that called it do not finish, their targets keep their values) or, a failing If condition, into its Then block; a raised error keeps its number, source and text; ByRef arguments write back and ByVal ones do not, objects and arrays pass as the words pass them; Exit Function leaves nested loops; names the Function makes are found; an object result assigned without Set fails with 438; an error no level handles ends the run on the Function's line.
' hr: failure
' output: levels: top 11 kept bot;,raised: 9 deep raised 4 True,if: then;after 11;,byref: 6 66,twice: 9 159,byval: 9 9+|,exit: <3x7>none,names: 7 3,recursion: 479001600,text: [<b>x</b>],object argument: [n]!,array argument: 12,object byref: 2 new,sub: 8,method: 12,object: 438 before,assigned: 11 before bot;,plain: 0 a+,sub error: 11 []
' err: number 11, description "Division by zero", line 5
' fast paths: same both ways, fused, nested
