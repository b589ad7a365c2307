x = 0 : x = Round(Empty) : Show x
x = 0 : x = Round(Null) : Show x
x = 0 : x = Round(True) : Show x
x = 0 : x = Round(2.345, 2) : Show x
x = 0 : x = Round("2.345", "2") : Show x
x = 0 : x = Round("x") : Show x
x = 0 : x = Round(Obj("7.5")) : Show x
x = 0 : x = Round(1.25, Null) : Show x

'== expected
' why: Number parameters: a number text or an object's value converts, Null is error 94.
' prelude: show_values.vbs
' hr: S_OK
' errors: none
' output: [0];E94;[-1];[2.35];[2.35];E13;[8];E94;
