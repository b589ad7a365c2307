out.Write "before"
out.Write Year(#3/15/2024#)

'== expected
' why: a literal that is not read whole stops the page before anything runs, naming itself and its line.
' hr: not S_OK
' output: ""
' error: description "parse error: invalid date literal #3/15/2024#", line 1
' resumed error: description "parse error: invalid date literal #3/15/2024#"
