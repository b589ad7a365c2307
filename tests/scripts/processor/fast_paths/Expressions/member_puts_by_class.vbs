Class A
Public Name, Price
End Class
Class B
Public Other, Extra, Price, Name
End Class
Class C
Public Price
End Class
Dim items(3), i, s
For i = 0 To 3
If i Mod 2 = 0 Then Set items(i) = New A Else Set items(i) = New B
Next
For i = 0 To 3
items(i).Name = "n" & i
items(i).Price = i * 2
Next
For i = 0 To 3
s = s & items(i).Name & "/" & items(i).Price & "/" & IsEmpty(items(1).Extra) & ";"
Next
out.Write s
ExecuteGlobal "Class D : Public Extra, Price, Name : End Class"
Set items(0) = New D
Set items(1) = New A
For i = 0 To 1
items(i).Name = "again" & i
Next
out.Write items(0).Name & items(1).Name & IsEmpty(items(0).Extra)
Set items(2) = New C
For i = 1 To 2
items(i).Name = "none" & i
Next
out.Write "not reached"

'== expected
' why: One member put over objects of classes that hold the member at other places, of a class made by ExecuteGlobal, and of a class without it (which fails on its line, as the words fail).
' fast paths: same both ways, fused, direct
' output: n0/0/True;n1/2/True;n2/4/True;n3/6/True;,again0again1True
' err: number 438, line 31
