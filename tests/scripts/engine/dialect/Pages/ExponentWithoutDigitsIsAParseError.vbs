Dim x
x = 2
x = x * 1E+
out.Write x

'== expected
' why: An exponent needs digits: "1E" and "1E+" do not compile.
' hr: not S_OK
' output: ""
' error: description "parse error", line 2
