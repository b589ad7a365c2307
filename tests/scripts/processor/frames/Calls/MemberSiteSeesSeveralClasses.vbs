Class A
Public Name, Price
Function Show()
Show = "A:" & Name & "/" & Price
End Function
End Class
Class B
Public Price, Extra, Name
Function Show()
Show = "B:" & Name & "/" & Price & "/" & Extra
End Function
End Class
Class C
Private m
Public Price
Property Let Name(v)
m = "let " & v
End Property
Function Show()
Show = "C:" & m & "/" & Price
End Function
End Class
Class D
Private Name
Public Price
Function Show()
Show = "D:" & Name & "/" & Price
End Function
End Class
Dim items(5), i, s
Set items(0) = New A
Set items(1) = New B
Set items(2) = New C
Set items(3) = New A
Set items(4) = New B
Set items(5) = New D
items(1).Extra = "x"
For i = 0 To 4
items(i).Name = "n" & i
items(i).Price = i * 2
Next
s = ""
For i = 0 To 5
s = s & items(i).Show() & ";"
Next
out.Write s
On Error Resume Next
For i = 5 To 0 Step -1
items(i).Name = "m" & i
s = items(i).Price
out.Write Err.Number & "/" & s
Err.Clear
Next
On Error Goto 0
s = ""
For i = 0 To 5
s = s & items(i).Show() & ";"
Next
out.Write s
'== expected
' why: one put, read or call site meets objects of classes that hold the member at other places in their member lists (or as a Property Let, or private) and reaches each object's own member, or fails where the member is not public.
' hr: S_OK
' output: "A:n0/0;B:n1/2/x;C:let n2/4;A:n3/6;B:n4/8/;D:/;,438/,0/8,0/6,0/4,0/2,0/0,A:m0/0;B:m1/2/x;C:let m2/4;A:m3/6;B:m4/8/;D:/;"
' fast paths: same both ways, direct
