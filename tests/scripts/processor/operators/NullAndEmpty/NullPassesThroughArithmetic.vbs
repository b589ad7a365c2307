' Each row: the case's name, Err.Number after it, then the type the target
' holds (String: it kept the "kept" it had before the failing statement).
Dim n, e, r, i, w, l, d, t, dt
n = Null
w = CInt(7)
l = CLng(7)
d = 1.5
t = "12"
dt = CDate(45350)
On Error Resume Next
r = "kept" : r = Null + 1.5 : out.Write "literal null + double " & Err.Number & " " & TypeName(r) : Err.Clear
r = "kept" : r = n + d : out.Write "null + double " & Err.Number & " " & TypeName(r) : Err.Clear
r = "kept" : r = d + n : out.Write "double + null " & Err.Number & " " & TypeName(r) : Err.Clear
r = "kept" : r = n + 1 : out.Write "null + whole " & Err.Number & " " & TypeName(r) : Err.Clear
r = "kept" : r = n + w : out.Write "null + Integer " & Err.Number & " " & TypeName(r) : Err.Clear
r = "kept" : r = l + n : out.Write "Long + null " & Err.Number & " " & TypeName(r) : Err.Clear
r = "kept" : r = n + t : out.Write "null + numeric text " & Err.Number & " " & TypeName(r) : Err.Clear
r = "kept" : r = n + e : out.Write "null + Empty " & Err.Number & " " & TypeName(r) : Err.Clear
r = "kept" : r = n + dt : out.Write "null + date " & Err.Number & " " & TypeName(r) : Err.Clear
r = "kept" : r = n + n : out.Write "null + null " & Err.Number & " " & TypeName(r) : Err.Clear
r = "kept" : r = n - d : out.Write "null - double " & Err.Number & " " & TypeName(r) : Err.Clear
r = "kept" : r = 3 - n : out.Write "whole - null " & Err.Number & " " & TypeName(r) : Err.Clear
r = "kept" : r = n * 2 : out.Write "null * whole " & Err.Number & " " & TypeName(r) : Err.Clear
r = "kept" : r = d * n : out.Write "double * null " & Err.Number & " " & TypeName(r) : Err.Clear
r = "kept" : r = n / 2 : out.Write "null / whole " & Err.Number & " " & TypeName(r) : Err.Clear
r = "kept" : r = 2 / n : out.Write "whole / null " & Err.Number & " " & TypeName(r) : Err.Clear
r = "kept" : r = n \ 2 : out.Write "null \ whole " & Err.Number & " " & TypeName(r) : Err.Clear
r = "kept" : r = n Mod 2 : out.Write "null Mod whole " & Err.Number & " " & TypeName(r) : Err.Clear
r = "kept" : r = n ^ 2 : out.Write "null ^ whole " & Err.Number & " " & TypeName(r) : Err.Clear
r = "kept" : r = 2 ^ n : out.Write "whole ^ null " & Err.Number & " " & TypeName(r) : Err.Clear
r = "kept" : r = -n : out.Write "minus null " & Err.Number & " " & TypeName(r) : Err.Clear
r = "kept" : r = (n + 1) * 2 + d : out.Write "null deep in a sum " & Err.Number & " " & TypeName(r) : Err.Clear

' The same in a procedure's own variables and in loop bodies, where the
' arithmetic is worked out in place: the failure must not differ.
Function Local(v)
  Dim a, k, x
  a = Null
  On Error Resume Next
  x = "kept" : x = a + 1.5 : out.Write "local null + double " & Err.Number & " " & TypeName(x) : Err.Clear
  x = "kept" : x = v * 2 : out.Write "argument null * whole " & Err.Number & " " & TypeName(x) : Err.Clear
  x = "kept" : x = -v : out.Write "minus argument null " & Err.Number & " " & TypeName(x) : Err.Clear
  For k = 1 To 2
    x = "kept" : x = a + k * 0.5 : out.Write "local loop null + double " & Err.Number & " " & TypeName(x) : Err.Clear
    a = a + 1 : out.Write "local loop null grows " & Err.Number & " " & TypeName(a) : Err.Clear
  Next
  Local = 0
End Function
Local Null
For i = 1 To 2
  r = "kept" : r = n + i * 1.5 : out.Write "loop null + double " & Err.Number & " " & TypeName(r) : Err.Clear
  r = "kept" : r = i Mod n : out.Write "loop whole Mod null " & Err.Number & " " & TypeName(r) : Err.Clear
Next
Err.Clear
On Error GoTo 0
r = n / 0 : out.Write "uncaught null / 0 " & TypeName(r)
r = 1 / 0

'== expected
' why: arithmetic with a Null operand gives Null on every operator and beside every operand type, a zero divisor included; the paths that work numbers out in place give it the same way.
' fast paths: same both ways, fused
' err: number 11
' output: literal null + double 0 Null,null + double 0 Null,double + null 0 Null,null + whole 0 Null,null + Integer 0 Null,Long + null 0 Null,null + numeric text 0 Null,null + Empty 0 Null,null + date 0 Null,null + null 0 Null,null - double 0 Null,whole - null 0 Null,null * whole 0 Null,double * null 0 Null,null / whole 0 Null,whole / null 0 Null,null \ whole 0 Null,null Mod whole 0 Null,null ^ whole 0 Null,whole ^ null 0 Null,minus null 0 Null,null deep in a sum 0 Null,local null + double 0 Null,argument null * whole 0 Null,minus argument null 0 Null,local loop null + double 0 Null,local loop null grows 0 Null,local loop null + double 0 Null,local loop null grows 0 Null,loop null + double 0 Null,loop whole Mod null 0 Null,loop null + double 0 Null,loop whole Mod null 0 Null,uncaught null / 0 Null
