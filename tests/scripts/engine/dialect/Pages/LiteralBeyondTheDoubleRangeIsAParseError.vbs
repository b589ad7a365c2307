Dim x
out.Write "before"
x = 1E999
out.Write "after"

'== expected
' why: A literal whose value is infinite does not compile: the page fails at its line and nothing runs.
' hr: not S_OK
' output: ""
' error: description "parse error", line 2
