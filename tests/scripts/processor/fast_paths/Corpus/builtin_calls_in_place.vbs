Class Box
Public v
Public Default Property Get Value
Value = v
End Property
Function Label(n)
Label = UCase(v) & FormatNumber(n * 1.25, 2) & Len(Eval("v"))
End Function
End Class
Dim b, s, t, i, n, r
Set b = New Box
b.v = "crate"
t = "Item <7> & co"
For i = 1 To 20
s = s & Len(i) & Mid(t, i Mod 5 + 1, 2) & CStr(i * 0.5) & ","
n = n + InStr(1, t, "o") + Asc(Right(t, 1))
Next
r = Len(b) & b.Label(4) & Replace(t, "&", "and") & Left(t, Len(b))
On Error Resume Next
x = Chr(-5)
out.Write Err.Number, Err.Description, x
Err.Clear
x = Mid(t, 0)
out.Write Err.Number, x
Err.Clear
x = Len()
out.Write Err.Number
On Error GoTo 0
_DUMP_
out.Write s, n, r
r = UCase(Array(t))

'== expected
' fast paths: same both ways, builtins
