Dim a, b, t, r, i
a = 7
b = 2.5
t = "3"
For i = 1 To 2
r = a & "|" & b & "|" & t & i
out.Write r
r = a + b * 2 - t / 4
out.Write r
r = a \ 2 & "," & a Mod 3 & "," & (a + i) \ 2 & "," & 2 ^ 3 ^ 2 & "," & -2 ^ 2
out.Write r
r = -a + +i - -b
out.Write r
r = (a - i) * (b + 1) / 2
out.Write r
r = a > i And b < 3 Or Not (t = "3")
out.Write r
r = a = 7 Xor i = 2
out.Write r
r = t < 10 & "," & t < "10" & "," & t >= 3 & "," & t <> "3" & "," & i <= a & "," & a == 7
out.Write r
Next
r = 1 + 2 & 3 * 4
out.Write r

'== expected
' why: Each operator and prefix operator with the priorities the words give them, numbers and texts converted as written.
' fast paths: same both ways, fused, appends
' output: 7|2.5|31,11.25,3,1,4,64,-4,-3.5,10.5,True,True,False,7|2.5|32,11.25,3,1,4,64,-4,-2.5,8.75,True,False,False,312
