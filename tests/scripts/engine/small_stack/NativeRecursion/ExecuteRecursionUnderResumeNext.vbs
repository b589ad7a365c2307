Sub S()
 Execute "T"
End Sub
Sub T()
 S
End Sub
On Error Resume Next
S
out.Write Err.Number & "|" & Err.Description

'== expected
' why: running out of stack ends the run whatever On Error says, as the frame limit of procedures ends it
' stack: small
' hr: failure
' output: ""
' error: number 28, scode 3, description "Out of stack space", line 1
