If Abs(-5) = 5 Then out.Write "yes"

'== expected
' stack: small
' hr: S_OK
' errors: none
' output: yes
