On Error Goto Catch
out.Write "a"
On Error Catch
out.Write "b"
On Error Goto 0
out.Write "c"

'== expected
' hr: S_OK
' errors: none
' output: ac
