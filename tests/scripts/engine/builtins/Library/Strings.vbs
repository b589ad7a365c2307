out.Write Len("abc") & "|" & UCase("ab") & "|" & Mid("abcdef", 2, 3) & "|" & Hex(255)

'== expected
' hr: S_OK
' errors: none
' output: 3|AB|bcd|FF
