Set re = New RegExp
re.Pattern = "(a"
out.Write "set|"
On Error Resume Next
x = re.Test("a")
out.Write Err.Number & " " & Err.Description & "|"
Err.Clear
Set x = re.Execute("a")
out.Write Err.Number & "|"
Err.Clear
x = re.Replace("a", "b")
out.Write Err.Number & "|"
Err.Clear
re.Pattern = "(a)"
out.Write re.Test("a") & Err.Number

'== expected
' why: a pattern that does not compile is error 5017, raised by Test, Execute and Replace (not by setting it), and a good pattern set after it works
' hr: S_OK
' errors: none
' output: set|5017 Syntax error in regular expression|5017|5017|True0
