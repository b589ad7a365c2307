Set re = New RegExp
re.Pattern = "o"
out.Write re.Replace("foo boo", "0") & "|"
re.Global = True
out.Write re.Replace("foo boo", "0") & "|" & re.Replace("foo boo", "")

'== expected
' why: Replace without Global replaces the first match only
' hr: S_OK
' errors: none
' output: f0o boo|f00 b00|f b
