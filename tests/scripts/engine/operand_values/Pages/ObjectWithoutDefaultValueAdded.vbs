x = Plain + 1

'== expected
' why: An object without a default value is no number: a type mismatch.
' items: req, bad, plain
' hr: not S_OK
' output: ""
' error: description "Type mismatch"
