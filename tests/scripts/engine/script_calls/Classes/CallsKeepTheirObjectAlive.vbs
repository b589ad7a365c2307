Class Foo
 Public Name
 Private Sub Class_Terminate()
  out.Write "]" & Name
 End Sub
 Public Function Hello()
  Hello = "h"
 End Function
 Public Sub Drop()
  Set o = Nothing
  out.Write "d" & Name
 End Sub
End Class
Function MakeFoo(n)
 Set MakeFoo = New Foo
 MakeFoo.Name = n
End Function
out.Write MakeFoo("a").Hello()
out.Write "|"
Set o = New Foo
o.Name = "b"
o.Drop
out.Write "|"
MakeFoo("c").Name = "x"
out.Write "|"
Set p = New Foo
p.Name = "e"
Set q = p
Set p = Nothing
out.Write q.Hello() & "|"
Set q = Nothing

'== expected
' hr: S_OK
' errors: none
' output: ]ah|db]b|]x|h|]e
' why: an object returned by a call lives through the member call made on it and ends right after; an object whose variable the call itself clears ends only when the call returns
