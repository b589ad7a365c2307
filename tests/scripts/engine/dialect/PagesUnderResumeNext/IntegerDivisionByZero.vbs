On Error Resume Next
x = 1 \ 0
out.Write "|" & Err.Description

'== expected
' why: Integer division.
' hr: S_OK
' errors: none
' output: |Div by 0
