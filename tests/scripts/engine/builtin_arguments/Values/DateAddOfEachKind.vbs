x = 0 : x = DateAdd("d", 1, Empty) : Show x
x = 0 : x = DateAdd("d", 1, Null) : Show x
x = 0 : x = DateAdd("d", 1, True) : Show x
x = 0 : x = DateAdd("d", 1, 45000.5) : Show x
x = 0 : x = DateAdd("d", 1, "2024-03-15") : Show x
x = 0 : x = DateAdd("d", 1, "someday") : Show x
x = 0 : x = DateAdd(Obj("m"), Obj("2"), Obj("2024-03-15")) : Show x
x = 0 : x = DateAdd("d", "1.5", "2024-03-15") : Show x
x = 0 : x = DateAdd("d", Null, Now) : Show x

'== expected
' why: Date parameters: what CDate reads; Null is error 94.
' prelude: show_values.vbs
' hr: S_OK
' errors: none
' output: [1899/12/31];E94;E13;[2023/03/16 12:00:00];[2024/03/16];E13;[2024/05/15];[2024/03/17];E94;
