Set re = New RegExp
re.Pattern = "^\d+$"
out.Write re.Test("123" & vbLf) & re.Test("123") & re.Test("12a") & "|"
re.Multiline = True
out.Write re.Test("123" & vbLf) & re.Test("x" & vbLf & "45" & vbLf & "y") & "|"
re.Pattern = "c$" : re.Multiline = False
out.Write re.Test("abc" & vbCrLf) & re.Test("abc")

'== expected
' why: without Multiline "$" matches only at the very end (not before a final line feed), so a value with a trailing newline fails validation
' hr: S_OK
' errors: none
' output: FalseTrueFalse|TrueTrue|FalseTrue
