Dim rate : rate = 2
Class Item
Public Name, Price, Inner
Public Function Html()
Html = "<li>" & UCase(Name) & ": " & FormatNumber(Price, 2) & "</li>"
End Function
Public Property Get Total
Total = Price * rate
End Property
Public Function Twice()
Twice = Twice & Name & Name
End Function
Private Function Secret()
Secret = "hidden"
End Function
Public Function Ratio()
Ratio = Price / 0
End Function
Public Function FromInside()
FromInside = Me.Total & "|" & Html()
End Function
Public Function InnerName()
InnerName = Inner & "!"
End Function
Public Property Get Label
Label = Name
End Property
End Class
Dim a, b, s, n
Set a = New Item : a.Name = "pen" : a.Price = 1.5
s = a.Html() & ";" & a.Total & ";" & a.Twice() & ";" & a.FromInside()
rate = 3
s = s & ";" & a.Total
out.Write s
On Error Resume Next
a.Price = "abc"
s = "kept"
s = a.Html()
out.Write Err.Number & " " & s
Err.Clear
n = a.Ratio()
out.Write Err.Number & " " & IsEmpty(n)
Err.Clear
n = a.Secret()
out.Write Err.Number & " " & IsEmpty(n)
Err.Clear
n = b.Html()
out.Write Err.Number
Err.Clear
Set a.Inner = New Item
n = a.InnerName()
out.Write Err.Number & " " & TypeName(n)
Err.Clear
a.Price = 4
out.Write a.Total & " " & Err.Number & " " & a.Label & a.Label()
On Error GoTo 0
n = a.Ratio()
out.Write "not reached"

'== expected
' why: A method or Property Get whose body is one computed result, called as a member: its value, a failure inside it under the caller's On Error Resume Next (the target kept), a Private one, a call on Empty, an object operand, and an uncaught failure reported on the body's line.
' fast paths: same both ways, fused, direct
' output: <li>PEN: 1.50</li>;3;penpen;3|<li>PEN: 1.50</li>;4.5,13 kept,51 True,438 True,424,51 Empty,12 0 penpen
' err: number 11, line 17
