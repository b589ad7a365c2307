On Error Resume Next
Dim r, t, k
For Each t In Array("nan", "NaN", "inf", "-Infinity", "0x10", "0x1p3", " 12 ", "12", "1e3", "1e", ".5", ".", "-", "1,5", "1e999", vbTab & "7" & vbCrLf, "1 2", "")
out.Write "[" & t & "]" & IsNumeric(t)
Next
r = "k" : r = " 12 " + 1 : out.Write r & " " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "k" : r = " 12 " * " 2 " : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = CDbl(" 12 ") : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = CDbl("1e999") : out.Write r & "/" & Err.Number & " " & Err.Description : Err.Clear
r = "k" : r = CDbl("-1e999") : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = CDbl("1e-999") : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = "1e999" + 1 : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = CDbl("nan") : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = "nan" * 2 : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = "abc" * 2 : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = "inf" - 1 : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = "0x10" * 2 : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = ("nan" = 0) : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = ("abc" = 0) : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = (" 12 " = 12) : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = CLng(" 12 ") : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = " 7 " Mod 4 : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = " 7 " \ 2 : out.Write r & "/" & Err.Number : Err.Clear
k = 0
r = 0 * -1.5 : out.Write r
r = -k * 2.5 : out.Write r
r = k / -4 : out.Write r
r = -(k * 1.5) : out.Write r
r = CDbl("-0") : out.Write r
r = "k" : r = Fix(1E30) : out.Write r & " " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "k" : r = Fix(-9.5) & " " & TypeName(Fix(-9.5)) : out.Write r & "/" & Err.Number : Err.Clear

'== expected
' why: A number text is a decimal number with optional blanks around it; nan, inf and C hexadecimal are texts like any other, a number beyond the double range is error 6, and no result is -0.
' fast paths: same both ways, fused
' output: "[nan]False,[NaN]False,[inf]False,[-Infinity]False,[0x10]False,[0x1p3]False,[ 12 ]True,[12]True,[1e3]True,[1e]False,[.5]True,[.]False,[-]False,[1,5]False,[1e999]False,[\t7\r\n]True,[1 2]False,[]False,13 Integer/0,24/0,12/0,k/6 Overflow,k/6,0/0,k/6,k/13,k/13,k/13,k/13,k/13,k/13,k/13,True/0,12/0,3/0,3/0,0,0,0,0,0,1E+30 Double/0,-9 Integer/0"
