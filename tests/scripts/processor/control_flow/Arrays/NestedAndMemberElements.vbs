Class Order
  Public Amt
  Private v(3)
  Sub Class_Initialize : ReDim Amt(3) : End Sub
  Public Property Let P(i, x) : v(i) = x : End Property
  Public Property Get P(i) : P = v(i) : End Property
End Class
Set o = New Order
o.Amt(2) = -30
o.Amt(1) = 30
out.Write TypeName(o.Amt) & "|" & UBound(o.Amt) & "|" & o.Amt(1) & "|" & o.Amt(2)
o.P(2) = 3
out.Write o.P(2)
rows = Array(Array(1, 2), Array(3, 4))
rows(0)(1) = 100
i = 1
rows(i)(i - 1) = -7
out.Write rows(0)(0) & "|" & rows(0)(1) & "|" & rows(1)(0) & "|" & rows(1)(1)
Dim g(2)
g(1) = Array(1, Array(5, 6))
g(1)(1)(0) = -9
out.Write g(1)(1)(0) & "|" & g(1)(1)(1)
holders = Array(o, 1)
holders(0).Amt(3) = "z"
holders(0).P(1) = -1
out.Write o.Amt(3) & "|" & o.P(1)
Option JSON
j = { "user": { "name": "al" } }
j("user")("name") = "bob"
out.Write j("user")("name")
'== expected
' why: an element of a member array or of an array held in an array is assigned in place; indexed properties and JSON puts are unchanged
' hr: S_OK
' output: Variant()|3|30|-30,3,1|100|-7|4,-9|6,z|-1,bob
' fast paths: same both ways
