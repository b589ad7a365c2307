Class Item
Public Name, Price
Function Html()
Html = Name & "=" & Price
End Function
Property Get Label()
Label = "[" & Name & "]"
End Property
End Class
Dim a, b, c, d
Set a = New Item
a.Name = "a" : a.Price = 1
Set b = New Item
b.Price = 2 : b.Name = "b"
Set c = New Item
c.Name = "c"
out.Write c.Html()
c.Price = 3
Set d = New Item
out.Write d.Label
d.Name = "d" : d.Price = 4
out.Write a.Html(), b.Html(), c.Html(), d.Html(), a.Label, d.Label
'== expected
' why: objects of one class asked for its members in another order than the first object (all at once, after the first member, or starting with a property the class had not been asked for) still reach their own members under each name.
' hr: S_OK
' output: c=,[],a=1 b=2 c=3 d=4 [a] [d]
' fast paths: same both ways, direct
