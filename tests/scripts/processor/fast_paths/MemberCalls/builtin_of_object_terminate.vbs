Dim p
Set p = out
Dim log
Class Named
Public v
Public Default Property Get Value
log = log & "g" & v
Value = v
End Property
Sub Class_Terminate()
log = log & "T" & v
End Sub
End Class
Class Maker
Public Function Make(t)
Set Make = New Named
Make.v = t
End Function
End Class
Dim m, x, keep
Set m = New Maker
log = ""
x = p.Count & CStr(m.Make(1)) & log & "|" & log
out.Write x
log = ""
x = p.Count & InStr(m.Make("ab"), m.Make("b")) & log
out.Write x
log = ""
Set keep = m.Make(3)
x = p.Count & CStr(keep) & log
out.Write x
Set keep = Nothing
out.Write log
log = ""
On Error Resume Next
x = p.Count & CLng(m.Make("z")) & log
out.Write x, Err.Number, log

'== expected
' why: An object a call made and a built-in read ends right after that built-in, before the next operand is read; two of them end the last one first; one a variable holds lives on; one the built-in fails on ends before the error goes on.
' fast paths: same both ways, members, builtins
' output: "31g1T1|g1T1,32gabgbTbTab,33g3,g3T3,33g3 13 gzTz"
