Show String(Obj("3"), "*") & "|" & String(2.5, 65) & "|" & String("2", "xy") & "|" & Space("2")
Show Chr("65") & Chr(66.4) & ChrW(Obj(67)) & "|" & Len(Space(Empty))
x = 0 : x = Space("two") : Show x
x = 0 : x = Chr(Null) : Show x
x = 0 : x = String(Null, "*") : Show x
x = 0 : x = Chr("300") : Show x

'== expected
' why: Whole-number parameters: Empty is 0, halves round to even, Null is error 94.
' prelude: show_values.vbs
' hr: S_OK
' errors: none
' output: [***|AA|xx|  ];[ABC|0];E13;E94;E94;E5;
