On Error Resume Next
Dim o, n, y, seen
Set o = out
Function Bump()
seen = seen & "[" & FormatNumber(n, 1) & "]"
n = n + 0.25
Bump = "b"
End Function
Function Shown()
_DUMP_
Shown = "d"
End Function
Sub Show(v)
n = v
y = "-"
y = "<" & o.Keep("|") & FormatNumber(n) & "|" & FormatNumber(n, 0) & "|" & FormatNumber(n, -1) & "|" & _
  FormatNumber(n, CByte(3)) & "|" & FormatNumber(n, 9) & ">"
out.Write y, Err.Number
Err.Clear
End Sub
Show 0
Show 1250
Show 1.005
Show 2.675
Show -0.5
Show -0.004
Show 0.125
Show 123456789.987
Show 10 ^ 15
Show 10 ^ 20
Show CByte(7)
Show CInt(-300)
Show CLng(123456)
Show 9223372036854775807
Show 0 - 9223372036854775807 - 1
Show True
Show Null
Show Empty
Show "12.5"
Show "x"
n = 2.5
y = "a" & o.Keep("b") & FormatNumber(n, 10) & "c"
out.Write y, Err.Number
Err.Clear
y = "a" & o.Keep("b") & FormatNumber(n, -2) & "c"
out.Write y, Err.Number
Err.Clear
y = "a" & o.Keep("b") & FormatNumber(n, "1") & FormatNumber(n, 1.0) & FormatNumber(n, True) & FormatNumber(n, 1, 0) & "c"
out.Write y, Err.Number
Err.Clear
n = 1
y = "<" & FormatNumber(n) & o.Run("Bump") & FormatNumber(n) & ">" & FormatNumber(o.Keep(3.25), 1) & FormatNumber(n)
out.Write y, seen
y = "a" & o.Keep("b") & FormatNumber(1) & FormatNumber(2) & 3 & FormatNumber(4) & 5 & FormatNumber(6) & FormatNumber(7) & _
  "h" & FormatNumber(8, 0) & "i" & 9 & "j" & FormatNumber(10, 1) & "k" & 11 & "l" & FormatNumber(12) & "m" & FormatNumber(13)
out.Write y, Len(y)
y = ("[" & o.Keep("a") & FormatNumber(1.5) & "]") & ("{" & o.Keep("b") & FormatNumber(2.5, 0) & "}") & FormatNumber(3)
out.Write y
y = "<" & FormatNumber(n) & ":" & o.Run("Shown") & ":" & FormatNumber(n, 3) & ">"
out.Write y
_DUMP_

'== expected
' why: FormatNumber in a chain of "&" whose texts are kept gives the text the call gives, read at the point it is met: numbers of every kind (Double, integers of each width, both ends of the 64-bit range, values past the short road), every number of digits and digits of other kinds, values it does not take plainly (Boolean, Null, Empty, text), digits it refuses, more formatted numbers than the chain keeps as texts and more pieces than it keeps at once, a variable a call changes mid-chain, a call's result formatted, two chains in brackets, and a call that shows the stack mid-chain.
' fast paths: same both ways, members, appends
' output: "<|0.00|0|0.00|0.000|0.000000000> 0,<|1250.00|1250|1250.00|1250.000|1250.000000000> 0,<|1.01|1|1.01|1.005|1.005000000> 0,<|2.68|3|2.68|2.675|2.675000000> 0,<|-0.50|-1|-0.50|-0.500|-0.500000000> 0,<|-0.00|-0|-0.00|-0.004|-0.004000000> 0,<|0.13|0|0.13|0.125|0.125000000> 0,<|123456789.99|123456790|123456789.99|123456789.987|123456789.987000000> 0,<|1000000000000000.00|1000000000000000|1000000000000000.00|1000000000000000.000|1000000000000000.000000000> 0,<|100000000000000000000.00|100000000000000000000|100000000000000000000.00|100000000000000000000.000|100000000000000000000.000000000> 0,<|7.00|7|7.00|7.000|7.000000000> 0,<|-300.00|-300|-300.00|-300.000|-300.000000000> 0,<|123456.00|123456|123456.00|123456.000|123456.000000000> 0,<|9223372036854775807.00|9223372036854775807|9223372036854775807.00|9223372036854775807.000|9223372036854775807.000000000> 0,<|-9223372036854775808.00|-9223372036854775808|-9223372036854775808.00|-9223372036854775808.000|-9223372036854775808.000000000> 0,<|-1.00|-1|-1.00|-1.000|-1.000000000> 0,<|0.00|0|0.00|0.000|0.000000000> 13,<|12.50|13|12.50|12.500|12.500000000> 0,- 5,ab2.50c 0,ab2.52.52.502.5c 0,<1.00b1.25>3.31.25 [1.0],ab1.002.0034.0056.007.00h8i9j10.0k11l12.00m13.00 48,[a1.50]{b3}3.00,<1.25:d:1.250>"
