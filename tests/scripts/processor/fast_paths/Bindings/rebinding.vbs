Function Depth(n)
Dim s, t
s = "d" & n
t = s
If n > 0 Then t = t & Depth(n - 1)
s = s & "."
Depth = t & s
End Function
Sub Grow()
Dim a(), i, w
ReDim a(1)
For i = 0 To 3
ReDim Preserve a(i + 1)
a(i) = i * 2
w = w & a(i) & ";"
Next
out.Write w
End Sub
Dim k, p, q
out.Write Depth(2)
Grow
p = "p"
For k = 1 To 3
ExecuteGlobal "Dim g" & k & " : g" & k & " = " & k
q = p & k
p = q
Next
out.Write p & g3
Execute "Dim e1 : e1 = 5 : Dim e2 : e2 = e1 & p : out.Write e2"

'== expected
' why: Variables are found again in each activation (recursion), after ReDim resizes an array, and after Execute and ExecuteGlobal add variables.
' fast paths: same both ways, fused
' output: d2d1d0d0.d1.d2.,0;2;4;6;,p1233,5p123
