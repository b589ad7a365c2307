Randomize "5" : a = Rnd() : Randomize 5 : b = Rnd() : Show (a = b)
Show FormatNumber("1234.5", "1") & "|" & FormatNumber(1, 2, True)
x = 0 : x = FormatNumber(1, Null) : Show x

'== expected
' why: Number parameters: a number text or an object's value converts, Null is error 94.
' prelude: show_values.vbs
' hr: S_OK
' errors: none
' output: [True];[1234.5|1.00];E94;
