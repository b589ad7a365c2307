a = vbNewLine = vbLf : b = vbCrLf = vbLf
out.Write a, b
'== expected
' hr: S_OK
' output: False False
