Dim o, n, m, y, seen, vals, i
Set o = out
Function Bump()
seen = seen & "[" & n & "]"
n = n + 1
Bump = "b"
End Function
Function Shown()
_DUMP_
Shown = "d"
End Function
vals = Array(0, 7, -7, CByte(255), CInt(-32768), CLng(-2147483647) - 1, 9223372036854775807, _
  0 - 9223372036854775807 - 1, 2.5, True, Null, Empty, "t")
For i = 0 To UBound(vals)
n = vals(i)
y = "<" & n & o.Keep("|") & n & ">"
y = y & n & "<" & o.Keep(n) & ">" & n
y = y & n & n & o.Keep(":")
out.Write y
Next
n = 41
m = -3
y = "<" & n & o.Run("Bump") & n & ">" & m & o.Count & o(4) & "/" & o.Keep(12) & "."
out.Write y, seen
y = "a" & 1 & o.Keep("b") & 2 & "c" & 3 & "d" & 4 & "e" & 5 & "f" & n & "g" & m & "h" & o.Keep(6) & "i" & 7 & _
  "j" & 8 & "k" & 9 & "l" & 10 & "m" & 11 & "n" & 12
out.Write y, Len(y)
y = ("[" & 1 & o.Keep("a") & 2 & "]") & ("{" & 3 & o.Keep("b") & 4 & 5 & "}") & 6 & o.Keep(7) & 8 & 9 & 10
out.Write y
y = 1 & 2 & o.Keep(3) & n & m
out.Write y
y = "<" & n & ":" & o.Run("Shown") & ":" & m & ">"
out.Write y
_DUMP_

'== expected
' why: Whole numbers of every width in a chain of "&" whose texts are kept until its last "&" give the text the words write at the point each is met: zero, signs and both ends of each width, on either side of the chain's first "&", from variables, literals and calls; a variable a call changes mid-chain; more numbers than the chain keeps as texts and more pieces than it keeps at once; two chains in brackets; a call that shows the stack mid-chain; and the other values beside them (a fraction, Boolean, Null, Empty, text).
' fast paths: same both ways, members, appends
' output: "<0|0>0<0>000:,<7|7>7<7>777:,<-7|-7>-7<-7>-7-7-7:,<255|255>255<255>255255255:,<-32768|-32768>-32768<-32768>-32768-32768-32768:,<-2147483648|-2147483648>-2147483648<-2147483648>-2147483648-2147483648-2147483648:,<9223372036854775807|9223372036854775807>9223372036854775807<9223372036854775807>922337203685477580792233720368547758079223372036854775807:,<-9223372036854775808|-9223372036854775808>-9223372036854775808<-9223372036854775808>-9223372036854775808-9223372036854775808-9223372036854775808:,<2.5|2.5>2.5<2.5>2.52.52.5:,<True|True>True<True>TrueTrueTrue:,<|><>:,<|><>:,<t|t>t<t>ttt:,<41b42>-3340/12. [41],a1b2c3d4e5f42g-3h6i7j8k9l10m11n12 33,[1a2]{3b45}678910,12342-3,<42:d:-3>"
