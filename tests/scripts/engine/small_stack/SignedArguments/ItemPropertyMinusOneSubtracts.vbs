out.Write "abc"
x = out.Count - 1
out.Write x

'== expected
' stack: small
' hr: S_OK
' errors: none
' output: abc2
