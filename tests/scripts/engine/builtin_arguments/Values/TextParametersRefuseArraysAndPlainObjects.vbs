x = 0 : x = UCase(Array(1)) : Show x
x = 0 : x = Trim(out) : Show x
x = 0 : x = Trim() : Show x

'== expected
' why: Text parameters: Empty and Null read as "", other values as CStr writes them.
' prelude: show_values.vbs
' hr: S_OK
' errors: none
' output: E13;E13;E5;
