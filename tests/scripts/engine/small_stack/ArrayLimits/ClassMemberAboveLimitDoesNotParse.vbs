Class C
 Private m(16777216)
End Class
out.Write "no"

'== expected
' why: Dim bounds are literal: an array beyond the limit ends the run where the Dim stands.
' stack: small
' hr: failure
' output: ""
' error: scode -2147467259, description "parse error", line 1
