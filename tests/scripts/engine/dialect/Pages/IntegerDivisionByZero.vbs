x = 1 \ 0

'== expected
' why: Integer division.
' hr: not S_OK
' output: ""
' error: description "Division by zero"
' resumed output: |Division by zero
