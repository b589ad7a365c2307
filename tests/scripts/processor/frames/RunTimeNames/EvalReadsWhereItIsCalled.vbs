Sub Proc
 own = 4
 Execute "made = 6"
 out.Write Eval("own + made")
End Sub
Proc
out.Write IsEmpty(own) & IsEmpty(made)

'== expected
' output: 10,TrueTrue
' fast paths: same both ways
' why: Eval text reads the names the calling procedure made at run time, its own and those its Execute text made
