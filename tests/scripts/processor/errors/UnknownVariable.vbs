Option Explicit
Dim r
On Error Resume Next
r = missing + 1
out.Write Err.Number & " " & Err.Description & " " & IsEmpty(r)
Err.Clear
Execute "Option Explicit" & vbLf & "r = alsoMissing"
out.Write Err.Number & " " & Err.Description
'== expected
' why: a name no Dim declares under Option Explicit is error 500 "Variable is undefined", in the page's text and in Execute text that asks for it
' fast paths: same both ways
' output: "500 Variable is undefined True,500 Variable is undefined"
