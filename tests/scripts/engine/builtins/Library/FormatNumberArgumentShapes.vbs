Function ByRefValue(ByRef p)
  ByRefValue = FormatNumber(p, 2)
End Function
Sub Try(ByRef x)
  Show x
  x = Empty
End Sub
Dim price, digits, big, x
price = 1234.565 : digits = 3 : big = 2 ^ 53
Show FormatNumber(price)
Show FormatNumber(price, digits)
Show ByRefValue(price)
Show FormatNumber(-0.005, 2) & "|" & FormatNumber(-0.004, 2) & "|" & FormatNumber(0.5, 0) & "|" & FormatNumber(-1.5, 0)
Show FormatNumber(CInt(-32768), 1) & "|" & FormatNumber(CLng(-2147483648), 0) & "|" & FormatNumber(CByte(255), 2)
x = FormatNumber(big, 0) : Try x
x = FormatNumber(CDbl("9.99999999999999E20"), 1) : Try x
x = FormatNumber(CDbl("1E21"), 1) : Try x
x = FormatNumber(CDbl("-1.5E22"), 0) : Try x
x = FormatNumber(CDbl("999999999999999.5"), 0) : Try x
Show FormatNumber(9.9999999, 2) & "|" & FormatNumber(0.000001, 9) & "|" & FormatNumber(12, 9)
Show FormatNumber(2.5, -1) & "|" & FormatNumber(2.5, -2) & "|" & FormatNumber(2.5, CInt(1))
x = FormatNumber(2.5, 1.6) : Try x
x = FormatNumber(2.5, 10) : Try x
x = FormatNumber(2.5, "x") : Try x
x = FormatNumber(Obj(3.25), 1) : Try x
x = FormatNumber("7.125", 2) : Try x
x = FormatNumber(True, 1) : Try x
x = FormatNumber(Empty, 1) : Try x
x = FormatNumber(Null, 2) : Try x

'== expected
' why: Plain number calls give what every other call shape gives: rounding, integer widths, large values, digit counts, and the errors.
' prelude: show_values.vbs
' hr: S_OK
' errors: none
' output: [1234.57];[1234.565];[1234.57];[-0.01|-0.00|1|-2];[-32768.0|-2147483648|255.00];[9007199254740992];[999999999999999000000.0];[1000000000000000000000.0];[-15000000000000000000000];[1000000000000000];[10.00|0.000001000|12.000000000];[2.50|2.50|2.5];[2.50];E5;E5;[3.3];[7.13];[-1.0];[0.0];E13;
