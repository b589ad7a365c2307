Dim a(1)
a(0) = "abc"
x = 0 : x = Len(a) : Show x
x = 0 : x = Left(a, 1) : Show x
x = 0 : x = Mid("abc", a) : Show x
x = 0 : x = InStr(a, "b") : Show x
x = 0 : x = CStr(a) : Show x
x = 0 : x = CLng(a) : Show x
x = 0 : x = Len(a(0)) : Show x
'== expected
' why: built-ins given an array where they need one value refuse it (error 13, a value of the wrong type) instead of reading it as "" or 0, and print nothing
' prelude: show_values.vbs
' hr: S_OK
' errors: none
' output: E13;E13;E13;E13;E13;E13;[3];
