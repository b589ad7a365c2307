Class Box
Public item
End Class
Class Noisy
Public name, owner
Sub Class_Terminate()
out.Write "bye " & name & " sees " & TypeName(owner.item)
End Sub
End Class
Dim b, n, x, y
Set b = New Box
Set n = New Noisy
n.name = "first"
Set n.owner = b
Set b.item = n
Set n = Nothing
b.item = "text"
out.Write b.item
x = b.item
b.item = 5
y = b.item
b.item = y + 1
out.Write x, y, b.item

'== expected
' why: putting a member releases its old value first, as assigning a variable does: the old object's Class_Terminate still finds itself in the member, and reading it there (a counted reference, dropped again) neither destroys it twice nor stops the put
' fast paths: same both ways, direct
' output: bye first sees Noisy,text,text 5 6
