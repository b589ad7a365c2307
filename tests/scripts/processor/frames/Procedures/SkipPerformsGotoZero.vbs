On Error Goto Catch
out.Write 1
On Error Catch
out.Write 2
On Error Goto 0
x = 1 / 0
out.Write 3
'== expected
' hr: E_FAIL
' output: 1
