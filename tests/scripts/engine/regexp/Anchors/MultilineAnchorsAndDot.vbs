Set re = New RegExp
re.Pattern = "^b"
re.Multiline = True
out.Write "" & (re.Replace("a" & vbLf & "b", "X") = "a" & vbLf & "X")
re.Global = True
re.Pattern = "^"
out.Write "|" & re.Execute("a" & vbLf & "b" & vbLf).Count
re.Pattern = "$"
out.Write re.Execute("a" & vbLf & "b").Count
re.Multiline = False
out.Write re.Execute("a" & vbLf & "b").Count
re.Pattern = "a.b"
out.Write "|" & re.Test("a" & vbLf & "b") & re.Test("a" & vbCr & "b") & re.Test("a" & vbTab & "b")

'== expected
' why: the issue's row, and Multiline's anchors at every line feed (a "^" after the last one too); "." is any character but a line feed
' hr: S_OK
' errors: none
' output: True|321|FalseTrueTrue
