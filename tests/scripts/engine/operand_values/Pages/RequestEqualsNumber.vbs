If Req("id") = 5 Then out.Write "yes" Else out.Write "no"

'== expected
' why: Operators with a request value use its text.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: yes
