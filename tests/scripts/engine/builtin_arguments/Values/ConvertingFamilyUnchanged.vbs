Show Len(Null) & "|" & Left(12345, "2") & "|" & Mid(Empty, 2) & "|" & InStr("abc", Null)

'== expected
' why: The converting family is unchanged: what does not convert is empty or 0.
' prelude: show_values.vbs
' hr: S_OK
' errors: none
' output: [0|12||1];
