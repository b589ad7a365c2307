a = Array("x", "y", "z")
out.Write a(Req("step"))
a(Req("step")) = "q"
out.Write a(2)

'== expected
' why: A number and a text compare by type unless a number is written in the program: a loop bound comes from a literal or from arithmetic.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: zq
