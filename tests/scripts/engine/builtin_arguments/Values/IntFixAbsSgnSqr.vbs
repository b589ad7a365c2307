Show Int("-3.5") & "|" & Fix("-3.5") & "|" & Abs(Obj("-3")) & "|" & Int(Empty) & "|" & Fix(True)
Show Sgn("-2") & "|" & Sgn(Null) & "|" & Sqr(Obj("9")) & "|" & TypeName(Int(True))
x = 0 : x = Int(Null) : Show x
x = 0 : x = Abs("abs") : Show x

'== expected
' why: Number parameters; Int of Null is Null.
' prelude: show_values.vbs
' hr: S_OK
' errors: none
' output: [-4|-3|3|0|-1];[-1|0|3|Boolean];[];E13;
