Show Replace("Total: #", "#", 42)
Show Replace(Empty, "'", "''")
Show Replace(Null, "a", "b")
Show Replace(Obj("it's"), "'", "''")
Show Replace("aXbX", "X", "-", "2")
Show Replace("a.b.c", ".", "", 1, 1.5)
x = 0 : x = Replace("abc", "b", "", Null) : Show x
x = 0 : x = Replace("abc", "b", "", "one") : Show x

'== expected
' why: Text parameters: Empty and Null read as "", other values as CStr writes them; a Null start is error 94.
' prelude: show_values.vbs
' hr: S_OK
' errors: none
' output: [Total: 42];[];[];[it''s];[-b-];[abc];E94;E13;
