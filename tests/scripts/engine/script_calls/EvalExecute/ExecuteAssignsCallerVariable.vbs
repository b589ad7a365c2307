Dim z
Execute "z = 11"
out.Write z

'== expected
' hr: S_OK
' errors: none
' output: 11
