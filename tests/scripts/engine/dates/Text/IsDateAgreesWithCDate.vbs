out.Write IsDate("2024-03-10") & IsDate("2024-03-15T10:30") & IsDate("2024-03-16 10:30:00.123") & IsDate("10:30:00")
out.Write "|" & IsDate("2024-03-10abc") & IsDate("1/2/2003") & IsDate("2024-02-30") & IsDate("2024-03-10 10:61") & IsDate("2024-03-10" & Chr(0))
out.Write "|" & IsDate(#2024/02/29#) & IsDate(Empty) & IsDate(Null)

'== expected
' why: IsDate says True exactly when CDate reads the text; a NUL inside is text that does not belong.
' hr: S_OK
' errors: none
' output: TrueTrueTrueTrue|FalseFalseFalseFalseFalse|TrueFalseFalse
