Dim x, r
x = 3
r = -2 ^ 2 : out.Write r
r = -x ^ 2 : out.Write r
r = (-2) ^ 2 : out.Write r
r = 2 ^ -1 : out.Write r
r = -2 ^ 2 * 3 : out.Write r
r = 2 ^ -2 * 4 : out.Write r
r = 10 - -2 ^ 2 : out.Write r
'== expected
' why: "^" binds before a sign, as classic pages expect: -2 ^ 2 is -(2 ^ 2); a sign after "^" still takes only its own operand.
' fast paths: same both ways
' hr: S_OK
' output: -4,-9,4,0.5,-12,1,14
