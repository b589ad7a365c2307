Option Explicit
Dim seen
Sub Proc
 Execute "inProc = 2"
 seen = inProc
End Sub
ExecuteGlobal "made = 1"
Execute "alsoMade = 3"
Proc
out.Write made, alsoMade, seen
On Error Resume Next
seen = missing
out.Write Err.Number
On Error Goto 0
seen = missing
out.Write "not reached"

'== expected
' output: 1 3 2,500
' err: number 500, line 15
' fast paths: same both ways
' why: Execute text runs without Option Explicit and the names it makes can be read by code under it; a name nothing made still fails where it is read
