Function Foo
Foo = "n"
End Function
Function Two
Two = 2
End Function
x = Foo & "a"
y = Two + 1
z = Two * Two - 1
If Foo = "n" Then out.Write x, y, z
'== expected
' hr: S_OK
' output: na 3 3
