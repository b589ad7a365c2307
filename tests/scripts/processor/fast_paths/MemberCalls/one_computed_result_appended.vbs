Class Item
Public Name, Price
Public Function Html()
Html = "<li>" & UCase(Name) & ": " & FormatNumber(Price, 2) & "</li>"
End Function
Public Function Echo()
Echo = "[" & s & "]"
End Function
Public Function Plain()
Plain = Name
End Function
Public Function Long()
Long = "(" & String(300, "x") & Name & ")"
End Function
Public Function Broken()
Broken = "<" & Name & (Price / 0) & ">"
End Function
Private Function Hidden()
Hidden = "<" & Name & ">"
End Function
End Class
Dim items(2), i, s, t, holes(1)
For i = 0 To 2
Set items(i) = New Item
items(i).Name = "n" & i
items(i).Price = i * 1.25
Next
s = ""
t = s
For i = 0 To 2
s = s & items(i).Html()
Next
out.Write s & "|" & t & "|"
s = "ab"
s = s & items(0).Echo()
s = s & items(0).Echo()
out.Write s
s = 5
s = s & items(1).Html()
out.Write s
s = "p:"
s = s & items(2).Plain()
s = s & items(2).Html() & "."
out.Write s
s = ""
s = s & items(1).Long()
out.Write Len(s) & Right(s, 4)
On Error Resume Next
s = "kept"
s = s & items(1).Broken()
out.Write Err.Number & " " & s
Err.Clear
s = s & items(0).Html()
out.Write Err.Number & " " & s
Err.Clear
s = "k"
s = s & holes(1).Html()
out.Write Err.Number & " " & s
Err.Clear
s = s & items(0).Hidden()
out.Write Err.Number & " " & s
Err.Clear
s = s & items("1").Html()
out.Write Err.Number & " " & s

'== expected
' why: "X = X & o.M()" with M one computed result ending in a chain: the chain lands on X's text in order, a copy of X taken earlier keeps its text, a method reading X sees it as it was before the statement, a number in X, a result that is no chain, a long result, a failing body that leaves X as it was, and an element that is Empty, a Private method and a text subscript, each as the entries give them.
' fast paths: same both ways, fused, direct
' output: <li>N0: 0.00</li><li>N1: 1.25</li><li>N2: 2.50</li>||,ab[ab][ab[ab]],5<li>N1: 1.25</li>,p:n2<li>N2: 2.50</li>.,304xn1),11 kept,0 kept<li>N0: 0.00</li>,424 k,438 k,0 k<li>N1: 1.25</li>
