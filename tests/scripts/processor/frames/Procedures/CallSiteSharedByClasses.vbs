Class A
Public x, y
Function Name()
Name = "A" & x
End Function
End Class
Class B
Public y, x
Function Name()
Name = "B" & y
End Function
End Class
Set b0 = New B
b0.y = 0
out.Write b0.Name()
Function Show(o)
o.x = 1 : o.y = 2
Show = o.Name() & o.x & o.y
End Function
out.Write Show(New A), Show(New B), Show(New A), Show(New B)
'== expected
' why: One member call site reaching objects of several classes, whose classes know the name at other places or not at all.
' hr: S_OK
' output: B0,A112 B212 A112 B212
