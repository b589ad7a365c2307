Dim a(4), m(2, 2)
x = 3 : b = True
a(1) = -5
a(2) = -x
a(3) = +5
a(4) = Not b
a(0) = -x * 2 + 1
m(1, 1) = -5
m(2, 0) = +x
i = 1
a(i) = -a(i)
out.Write a(0) & "|" & a(1) & "|" & a(2) & "|" & a(3) & "|" & a(4)
out.Write m(1, 1) & "|" & m(2, 0)
a(1) := -8
out.Write a(1)
'== expected
' why: a sign or Not that opens the assigned value is not taken as an operator on the subscripts
' hr: S_OK
' output: -5|5|-3|5|False,-5|3,-8
' fast paths: same both ways
