x = 1
y = x / 0

'== expected
' hr: failure
' error: number 11, scode 1, description "Division by zero", line 1, line text "y = x / 0"
' restart: fails again
