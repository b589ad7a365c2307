out.Write CLng(2.6) & "," & CLng("12.7") & "," & CLng(2.5) & "," & CInt(3.5)

'== expected
' why: Subscripts and integer arguments of built-ins are converted, not misread.
' hr: S_OK
' errors: none
' output: 3,13,2,4
' resumed output: 3,13,2,4|
