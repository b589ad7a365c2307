Class Item
Public Price
Public Function Html()
Html = "<li>" & FormatNumber(Price, 2) & "</li>"
End Function
Public Function Inverse()
Inverse = 1 / Price
End Function
End Class
Dim a, b, s
Set a = New Item
Set b = New Item
a.Price = 2
b.Price = "x"
On Error Resume Next
s = "(" & a.Html() & b.Html() & ")"
out.Write Err.Number, s
Err.Clear
b.Price = 0
s = "(" & b.Inverse() & a.Inverse() & ")"
out.Write Err.Number, s
Err.Clear
s = a.Inverse() & "|" & Err.Number
out.Write s
On Error Goto 0
s = a.Html() & b.Inverse()
out.Write "not reached"

'== expected
' why: An error inside a one-statement method lands in the caller as the entries land it: resumed there, the caller's statement left with its target unwritten, and uncaught on the method's own line.
' fast paths: same both ways, members
' output: "13 ,11 ,0.5|0"
' err: number 11, scode 520, line 7
