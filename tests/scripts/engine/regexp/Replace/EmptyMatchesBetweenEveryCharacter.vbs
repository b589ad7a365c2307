Set re = New RegExp
re.Global = True
re.Pattern = "x*"
out.Write re.Replace("abc", "-") & "|"
re.Pattern = "a*"
out.Write re.Replace("baaa", "-") & "|" & re.Replace("aaa", "-") & "|"
re.Pattern = "\b"
out.Write re.Replace("hi there", "|")

'== expected
' why: the issue's row: an empty match replaces at every place and at the end, the walk moving on one character
' hr: S_OK
' errors: none
' output: -a-b-c-|-b--|--||hi| |there|
