Dim a(3)
out.Write a("x")

'== expected
' why: Subscripts and integer arguments of built-ins are converted, not misread.
' hr: not S_OK
' output: ""
' error: number 13, description "Type mismatch"
' resumed output: |Type mismatch
