On Error Resume Next
Dim r, two, ten, zero
two = 2 : ten = 10 : zero = 0
r = "k" : r = 10 ^ 21 : out.Write r & " " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "k" : r = 2 ^ 64 : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = ten ^ -2 : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = two ^ -1 : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = two ^ 10 : out.Write r & " " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "k" : r = two ^ 53 : out.Write r & " " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "k" : r = two ^ 54 : out.Write r & " " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "k" : r = -two ^ 3 : out.Write r & " " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "k" : r = 4 ^ 0.5 : out.Write r & " " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "k" : r = zero ^ 0 : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = 10 ^ 400 : out.Write r & "/" & Err.Number & " " & Err.Description : Err.Clear
r = "k" : r = 1.5 ^ 2000 : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = zero ^ -1 : out.Write r & "/" & Err.Number & " " & Err.Description : Err.Clear
r = "k" : r = 0 ^ -0.5 : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = (-8) ^ (1 / 3) : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = "2" ^ 3 : out.Write r & " " & TypeName(r) & "/" & Err.Number : Err.Clear

'== expected
' why: ^ works in doubles: two whole numbers give a whole number while a double holds it exactly and the exponent is not negative; an infinite or undefined power is error 6, zero to a negative power is division by zero.
' fast paths: same both ways, fused
' output: "1E+21 Double/0,1.84467440737096E+19/0,0.01/0,0.5/0,1024 Integer/0,9007199254740992 Double/0,1.8014398509482E+16 Double/0,-8 Integer/0,2 Double/0,1/0,k/6 Overflow,k/6,k/11 Division by zero,k/11,k/6,8 Double/0"
