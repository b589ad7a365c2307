On Error Resume Next
out.Write Year("2024-03-15T10:30") & "/" & Hour("2024-03-15T10:30") & "/" & Minute("2024-03-16 10:30:59.9")
out.Write "|" & DateAdd("d", 1, "2024-03-15T10:30")
x = Year("1/2/2003")
out.Write "|" & Err.Number
Err.Clear
x = DateAdd("d", 1, "2024-02-30")
out.Write "|" & Err.Number

'== expected
' why: every built-in that takes a date reads its text through the same reader.
' hr: S_OK
' errors: none
' output: 2024/10/31|2024/03/16 10:30:00|13|13
