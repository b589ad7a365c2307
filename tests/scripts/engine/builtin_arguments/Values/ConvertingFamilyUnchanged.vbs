Show Len(Null) & "|" & Left(12345, "2") & "|" & Mid(Empty, 2) & "|" & InStr("abc", Null)

'== expected
' why: The converting family: what does not convert is empty or 0, and Null as the text gives Null (Len, InStr).
' prelude: show_values.vbs
' hr: S_OK
' errors: none
' output: [|12||];
