Class Item
Public Name, Price
Public Function Html()
Html = "<li>" & Name & ":" & Price & "</li>"
End Function
Public Property Get Twice
Twice = Price * 2
End Property
Public Function Fails()
Fails = 1 / 0
End Function
Public Function Drop()
Set items(1) = Nothing
Drop = "dropped"
End Function
Sub Class_Terminate()
out.Write "end " & Name
End Sub
End Class
Dim items(2), i, s, o, e
For i = 0 To 2
Set items(i) = New Item
items(i).Name = "n" & i
items(i).Price = i
Next
s = ""
For i = 0 To 2
s = s & items(i).Html() & items(i).Twice
Next
out.Write s
Set o = items(0)
s = "[" & o.Html() & "|" & o.Twice & "]"
out.Write s
s = "<" & items(1).Drop() & ">"
out.Write s
e = Array(1, "t", Empty)
On Error Resume Next
s = "y" & e(1).Html()
out.Write Err.Number
Err.Clear
s = "z" & items(0).Fails()
out.Write Err.Number, s
Err.Clear
s = "w" & items(0).Nope() & items(2).Html()
out.Write Err.Number, s
Err.Clear
s = "v" & e(2) & items(1).Html()
out.Write Err.Number, s
s = items(2).Html() & items(2).Fails()
out.Write Err.Number, s
On Error Goto 0
s = "x" & items(3).Html()
out.Write "not reached"

'== expected
' why: Script objects' methods and properties called inside an expression, on a variable or an array's element, give what the words give: results, a Class_Terminate the call lets run, and every failure on its line.
' fast paths: same both ways, members
' output: "<li>n0:0</li>0<li>n1:1</li>2<li>n2:2</li>4,[<li>n0:0</li>|0],end n1,<dropped>,424,11 <dropped>,438 <dropped>,424 <dropped>,11 <dropped>"
' err: number 9, scode 1, description "Subscript out of range", line 52
