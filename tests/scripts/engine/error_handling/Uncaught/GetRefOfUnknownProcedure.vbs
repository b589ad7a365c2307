Set f = GetRef("Nowhere")

'== expected
' hr: failure
' error: number 5, scode 1, description "Invalid procedure call or argument", line 0, line text "Set f = GetRef(\"Nowhere\")"
' restart: fails again
