Const B = 12345678901234567890
Const C = -1.5E-7
Dim x
out.Write 1E+20 & "|" & 2.5e3 & "|" & 1e-3 & ";"
x = 12345678901234567890
out.Write x & " " & TypeName(x) & ";"
out.Write B & " " & TypeName(B) & " " & C & ";"
out.Write 9223372036854775807 & " " & TypeName(9223372036854775807) & ";"
out.Write 9223372036854775808 & " " & -9223372036854775808 & ";"
out.Write .5e1 & " " & 1.5E+0 & " " & 2E3+1 & " " & 1e-999 & " " & 3E2*2 & ";"
x = 1E3: out.Write x & TypeName(x)

'== expected
' why: A decimal literal is read with its fraction and exponent; a whole literal beyond 64 bits is a double.
' hr: S_OK
' errors: none
' output: 1E+20|2500|0.001;1.23456789012346E+19 Double;1.23456789012346E+19 Double -1.5E-07;9223372036854775807 Double;9.22337203685478E+18 -9.22337203685478E+18;5 1.5 2001 0 600;1000Double
