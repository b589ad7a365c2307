Dim g
g = "kept"
Function k()
Return g
End Function
x = k()
out.Write x, g
'== expected
' hr: S_OK
' output: kept kept
