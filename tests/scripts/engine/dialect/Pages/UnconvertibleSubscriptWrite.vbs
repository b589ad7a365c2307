Dim a(3)
a("x") = "v"

'== expected
' why: Subscripts and integer arguments of built-ins are converted, not misread.
' hr: not S_OK
' output: ""
' error: description "Invalid array index"
' resumed error: description "Invalid array index"
