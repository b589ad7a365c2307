If Req("none") Then
out.Write "none"
ElseIf Req("yes") Then
out.Write "yes"
End If
out.Write +Req("n")

'== expected
' why: Operators with a request value use its text.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: yes3
