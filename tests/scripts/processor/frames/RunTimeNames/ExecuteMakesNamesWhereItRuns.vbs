Sub Proc(v)
 Execute "q = q & v"
 out.Write q
End Sub
Class Maker
 Function Make()
  Execute "r = 4"
  Make = r * 2
 End Function
End Class
Execute "p = 3"
Proc "a"
Proc "b"
Set o = New Maker
out.Write p, o.Make(), o.Make(), TypeName(q), TypeName(r)

'== expected
' output: a,b,3 8 8 Empty Empty
' fast paths: same both ways
' why: a name Execute text makes without Dim belongs to the scope Execute ran in: the page's variables at page level, the call's own names in a procedure or a method, gone when it returns
