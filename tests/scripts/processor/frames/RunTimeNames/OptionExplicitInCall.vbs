Option Explicit
Dim n
Function F()
 F = missing + 1
End Function
n = 1
On Error Resume Next
n = F()
out.Write Err.Number, n
On Error Goto 0
n = F()
out.Write "not reached"

'== expected
' output: 500 1
' err: number 500, line 4
' fast paths: same both ways
' why: under Option Explicit a name nothing declares fails where it is read, inside the call, each time it is called
