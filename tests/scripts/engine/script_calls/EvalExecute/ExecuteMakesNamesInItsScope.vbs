ExecuteGlobal "k = 7"
out.Write "k=[" & k & "]"
Sub S
 ExecuteGlobal "n = 5"
End Sub
S
out.Write " n=[" & n & "]"
Execute "p = 3"
out.Write " p=[" & p & "]"
Sub T
 Execute "q = 2"
 out.Write " q-in=[" & q & "]"
End Sub
T
out.Write " q-out=[" & q & "]"

'== expected
' why: A name first assigned by ExecuteGlobal text is a page variable; by Execute text, a variable of the scope Execute ran in: the page's at page level, the procedure's own while it runs.
' hr: S_OK
' errors: none
' output: k=[7] n=[5] p=[3] q-in=[2] q-out=[]
