Const D = #13/2/2003#
out.Write D

'== expected
' why: a Const is read by the same rules as a literal in an expression.
' hr: not S_OK
' output: ""
' error: description "parse error: invalid date literal #13/2/2003#", line 0
