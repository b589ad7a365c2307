out.Write "a"
Err.Raise 1000, "S", "D"

'== expected
' hr: failure
' error: number 1000, scode 520, description "D", line 1, line text "Err.Raise 1000, \"S\", \"D\""
' restart: fails again
