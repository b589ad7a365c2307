Sub FromProcedure
 ExecuteGlobal "n = 5"
 out.Write n
End Sub
Sub KeepsItsOwn
 own = "local"
 ExecuteGlobal "own = ""page"""
 out.Write own
End Sub
Class Maker
 Sub Make
  ExecuteGlobal "m = 3"
 End Sub
End Class
ExecuteGlobal "k = 7"
FromProcedure
KeepsItsOwn
Set o = New Maker
o.Make
out.Write k, n, m, own

'== expected
' output: 5,local,7 5 3 page
' fast paths: same both ways
' why: a name ExecuteGlobal text makes without Dim is a page variable, whether the text runs at page level, in a procedure or in a method; a procedure's own name of that name stays the procedure's
