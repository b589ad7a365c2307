Show IsNull(Obj(Null)) & "|" & IsNull(Obj("x")) & "|" & IsNull(out) & "|" & IsNull(Null)
Show IsNumeric(Obj("12")) & "|" & IsNumeric(Obj("ab")) & "|" & IsNumeric(Empty) & "|" & IsNumeric(Null) & "|" & IsNumeric(out) & "|" & IsNumeric(Array(1))
Show IsDate(Obj("2024-03-15")) & "|" & IsDate(Empty) & "|" & IsDate(Null) & "|" & IsDate("x") & "|" & IsDate(out) & "|" & IsDate(Now)
Show IsObject(Obj(Null)) & "|" & IsEmpty(Obj(Empty)) & "|" & TypeName(Obj(1))

'== expected
' why: The type tests look at an object's default value.
' prelude: show_values.vbs
' hr: S_OK
' errors: none
' output: [True|False|False|True];[True|False|True|False|False|False];[True|False|False|False|False|True];[True|True|Val];
