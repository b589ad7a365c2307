h = 1
Function Show()
 Show = h
End Function
out.Write Show()
ExecuteGlobal "Dim h : h = 5"
out.Write Show()
h = 6
out.Write Show()
ExecuteGlobal "k = 7"
Function ShowK()
 ShowK = TypeName(k) & k
End Function
out.Write ShowK()

'== expected
' output: 1,5,6,Integer7
' fast paths: same both ways
' why: a name ExecuteGlobal declares after a call has read the page's variable of that name is found there from then on, by the page too; so is a name its text makes without Dim
