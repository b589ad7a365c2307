Option Explicit
Dim total
Function Add(k)
 total = total + k
 Add = total
End Function
total = 0
On Error Resume Next
y = Add(1)
out.Write Err.Number, total
On Error Goto 0
total = Add(1)
y = Add(1)

'== expected
' output: 500 0
' err: number 500, line 13
' fast paths: same both ways
' why: under Option Explicit a target nothing declares fails at its line before the call runs
