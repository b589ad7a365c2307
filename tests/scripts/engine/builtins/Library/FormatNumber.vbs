out.Write FormatNumber(1234.5)

'== expected
' hr: S_OK
' errors: none
' output: 1234.50
