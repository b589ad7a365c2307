Class Item
Public Name, Price
Public Function Html()
Html = "<li>" & Name & ": " & FormatNumber(Price, 2) & "</li>"
End Function
Public Function Plain()
Plain = Name
End Function
Public Function Twice(ByVal n)
Twice = n * 2 & Name
End Function
Public Function Unset()
End Function
End Class
Class Other
Public Name
Public Function Html()
Html = "[" & Name & "]"
End Function
End Class
Dim items(3), i, s, t
For i = 0 To 3
If i Mod 2 = 0 Then Set items(i) = New Item Else Set items(i) = New Other
items(i).Name = "n" & i
If i Mod 2 = 0 Then items(i).Price = i * 1.25
Next
s = ""
For i = 0 To 3
s = s & items(i).Html()
Next
out.Write s
t = items(0).Plain() & "|" & items(2).Twice(i) & "|" & TypeName(items(0).Unset()) & "|" & items(0).Html() & items(2).Plain()
out.Write t
items(0).Name = 7
t = items(0).Plain() + 1
out.Write t, TypeName(items(0).Plain())

'== expected
' why: A method without parameters or locals whose body is one assignment of its result gives its result where it is called, for objects of two classes in turn, beside a ByVal parameter's method, one that assigns nothing, and a result of another type than text.
' fast paths: same both ways, members, direct
' output: "<li>n0: 0.00</li>[n1]<li>n2: 2.50</li>[n3],n0|8n2|Empty|<li>n0: 0.00</li>n2,8 Integer"
