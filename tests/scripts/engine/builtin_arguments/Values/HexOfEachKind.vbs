x = 0 : x = Hex(Empty) : Show x
x = 0 : x = Hex(Null) : Show x
x = 0 : x = Hex(True) : Show x
x = 0 : x = Hex(2.5) : Show x
x = 0 : x = Hex(3.5) : Show x
x = 0 : x = Hex("255") : Show x
x = 0 : x = Hex("12.5") : Show x
x = 0 : x = Hex("ab") : Show x
x = 0 : x = Hex(Obj("16")) : Show x
x = 0 : x = Hex(Obj(Null)) : Show x
x = 0 : x = Hex(CLng(31)) : Show x

'== expected
' why: Hex takes a whole number: Empty is 0, halves round to even, a Boolean is 16 bits wide, and Null (an object's too) gives Null.
' prelude: show_values.vbs
' hr: S_OK
' errors: none
' output: [0];[];[FFFF];[2];[4];[FF];[C];E13;[10];[];[1F];
