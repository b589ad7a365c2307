x = 0 : x = UCase(Empty) : Show x
x = 0 : x = UCase(Null) : Show x
x = 0 : x = UCase(True) : Show x
x = 0 : x = UCase(2.5) : Show x
x = 0 : x = UCase("12") : Show x
x = 0 : x = UCase("ab") : Show x
x = 0 : x = UCase(Obj("cd")) : Show x
x = 0 : x = UCase(Obj(Null)) : Show x
x = 0 : x = UCase(5) : Show x
x = 0 : x = UCase(CDate("2024-03-15")) : Show x

'== expected
' why: Text parameters: Empty reads as "", Null gives Null (Trim, LCase, UCase, StrComp), other values as CStr writes them (a Boolean as "True" or "False").
' prelude: show_values.vbs
' hr: S_OK
' errors: none
' output: [];[];[TRUE];[2.5];[12];[AB];[CD];[];[5];[2024/03/15];
