Const Big = 1e400
out.Write Big

'== expected
' why: A Const reads its number as a literal does: an infinite one does not compile.
' hr: not S_OK
' output: ""
' error: description "parse error", line 0
