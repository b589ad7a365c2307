out.Write "before"
out.Write Year(#2/30/2024#)

'== expected
' why: a month-first literal whose day its month does not have stops the page before anything runs, naming itself and its line.
' hr: not S_OK
' output: ""
' error: description "parse error: invalid date literal #2/30/2024#", line 1
' resumed error: description "parse error: invalid date literal #2/30/2024#"
