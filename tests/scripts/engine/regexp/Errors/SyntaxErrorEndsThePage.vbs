Set re = New RegExp
re.Pattern = "[a-"
out.Write "before"
found = re.Test("a")
out.Write "after"

'== expected
' why: untrapped, the syntax error ends the page at the line of the search, with its number and text
' hr: failure
' output: before
' error: number 5017, description "Syntax error in regular expression", line 3, line text "found = re.Test(\"a\")"
' resumed output: beforeafter|Syntax error in regular expression
