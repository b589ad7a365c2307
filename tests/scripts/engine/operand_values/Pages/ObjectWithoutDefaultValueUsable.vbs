If Plain Is Plain Then out.Write Plain.Name

'== expected
' why: An object without a default value is used as it is, as before.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: plain
