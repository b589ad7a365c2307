Dim a(4096, 4096)
out.Write "no"

'== expected
' why: Dim bounds are literal: an array beyond the limit is refused where the Dim stands, with error 7.
' stack: small
' hr: failure
' output: ""
' error: number 7, scode 1, description "Out of memory", line 0
