out.Write DateAdd("m", 1, CDate("2023-12-15"))

'== expected
' hr: S_OK
' errors: none
' output: 2024/01/15
