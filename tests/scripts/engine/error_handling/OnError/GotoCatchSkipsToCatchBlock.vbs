On Error Goto Catch
x = 1 / 0
out.Write "no"
On Error Catch
out.Write Err.Number
On Error Goto 0
out.Write "end"

'== expected
' hr: S_OK
' errors: none
' output: 11end
