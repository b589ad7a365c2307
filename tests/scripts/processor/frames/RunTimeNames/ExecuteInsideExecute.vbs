Sub Nested
 Execute "Execute ""v = 5"" : v = v + 1"
 out.Write v
End Sub
Execute "Execute ""w = 1"" : w = w + 1"
Nested
out.Write w, TypeName(v)
Execute "Sub Later" & vbLf & "Execute ""inner = 8""" & vbLf & "out.Write inner" & vbLf & "End Sub"
Later
out.Write TypeName(inner)

'== expected
' output: 6,2 Empty,8,Empty
' fast paths: same both ways
' why: Execute text run by Execute text makes its names where the outer text makes them; in a procedure the text defined, in that procedure's call
