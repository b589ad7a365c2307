Class Noisy
 Private Sub Class_Terminate
  out.Write "end"
 End Sub
End Class
Sub Proc
 Execute "Set held = New Noisy"
 out.Write "in"
End Sub
Proc
out.Write "after"
ExecuteGlobal "Set kept = New Noisy"
out.Write "page"
Set kept = Nothing
out.Write "last"

'== expected
' output: in,end,after,page,end,last
' fast paths: same both ways
' why: an object held by a name Execute made in a procedure ends when the procedure returns; one held by a name ExecuteGlobal made is the page's, released when the page lets it go
