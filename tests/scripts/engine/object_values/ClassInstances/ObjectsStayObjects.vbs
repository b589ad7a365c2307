Class Inner
Public v
End Class
Sub ByRefBump(x)
x.v = x.v + 1
End Sub
Sub ByValBump(ByVal x)
x.v = x.v + 1
End Sub
Dim o, p, k, a, n, t
Set o = New Inner
o.v = 1
Set k = o
out.Write "assigned:" & IsObject(k) & (k Is o) & ";"
Set p = o
out.Write "set:" & (p Is o) & ";"
ByRefBump o
ByValBump o
Call ByRefBump(o)
out.Write "passed:" & o.v & ";"
a = Array(o, o)
out.Write "array:" & IsObject(a(1)) & (a(0) Is o) & ";"
For Each t In a
n = n + t.v
Next
out.Write "each:" & n & ";"
out.Write "is nothing:" & (o Is Nothing) & IsObject(Nothing) & ";"
Set o = Nothing
out.Write "set to nothing:" & (o Is Nothing) & (p Is Nothing) & ";"

'== expected
' why: Holding, passing and comparing an instance without a Default member never asks for its value, so none of these fails.
' hr: S_OK
' errors: none
' output: assigned:TrueTrue;set:True;passed:4;array:TrueTrue;each:8;is nothing:FalseTrue;set to nothing:TrueFalse;
