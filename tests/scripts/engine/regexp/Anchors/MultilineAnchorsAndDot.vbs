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
re.Multiline = True
re.Pattern = "^(\w+)$"
For Each m In re.Execute("one" & vbCrLf & "two" & vbCr & "three" & vbLf)
  out.Write "|" & m.SubMatches(0) & "@" & m.FirstIndex
Next

'== expected
' why: the issue's row, and Multiline's anchors at every line feed (a "^" after the last one too) and carriage return, so CR LF lines read; "." is any character but a line feed
' hr: S_OK
' errors: none
' output: True|321|FalseTrueTrue|one@0|two@5|three@9
