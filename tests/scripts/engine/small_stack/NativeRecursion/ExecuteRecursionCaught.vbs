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
' stack: small
' hr: S_OK
' errors: none
' output: 51|Stack over flow
