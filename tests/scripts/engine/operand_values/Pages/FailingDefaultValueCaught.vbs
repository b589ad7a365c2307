On Error Resume Next
x = Bad = 1
out.Write Err.Number & "|" & Err.Source & "|" & Err.Description

'== expected
' why: A failing default value is the operator's failure, with the object's error.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: 51|Widget|no value
