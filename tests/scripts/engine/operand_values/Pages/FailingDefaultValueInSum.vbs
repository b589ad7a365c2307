x = Bad + 1

'== expected
' why: A failing default value is the operator's failure, with the object's error.
' items: req, bad, plain
' hr: not S_OK
' output: ""
' error: description "no value"
