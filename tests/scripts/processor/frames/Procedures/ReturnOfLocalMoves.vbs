Function k()
Dim v
v = "mine"
Return v
End Function
out.Write k()
'== expected
' hr: S_OK
' output: mine
