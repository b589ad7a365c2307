x = 1 \ 0

'== expected
' why: Integer division.
' hr: not S_OK
' output: ""
' error: description "Div by 0"
' resumed output: |Div by 0
