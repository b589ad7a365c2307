shared = 5
Class C
Function Show()
Show = shared
End Function
End Class
Set c = New C
out.Write c.Show()
'== expected
' hr: S_OK
' output: 5
