Set f = GetRef("Nowhere")

'== expected
' hr: failure
' error: number 0, scode 516, description "Function not found", line 0, line text "Set f = GetRef(\"Nowhere\")"
' restart: fails again
