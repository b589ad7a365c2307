On Error Resume Next
Dim top, bottom, r, i, n
top = 9223372036854775807
bottom = -top - 1
r = "k" : r = top + 1 : out.Write r & " " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "k" : r = top - 1 + 1 : out.Write r & " " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "k" : r = bottom - 1 : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = bottom + top : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = 0 - bottom : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = -1 - top : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = top * 2 : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = 9223372036854775807 * 2 : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = bottom * -1 : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = 4611686018427387904 * -2 : out.Write r & " " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "k" : r = top * top : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = -bottom : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = -top : out.Write r & " " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "k" : r = Abs(bottom) : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = Abs(-top) : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = bottom \ -1 : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = bottom \ 1 : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = bottom Mod -1 : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = top Mod bottom : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = 1E19 \ 2 : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = 7 Mod 1E19 : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = "99999999999999999999" \ 3 : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = top / -1 : out.Write r & "/" & Err.Number : Err.Clear
' A loop that goes on past the top: the sum becomes a double instead of turning negative.
n = top - 2
For i = 1 To 4
n = n + 1
Next
out.Write n
n = 0
For i = top - 2 To top
n = n + 1
Next
out.Write n & " " & i
n = 0
For i = bottom + 2 To bottom Step -1
n = n + 1
Next
out.Write n & " " & i
' Conditions compare the double result, never a wrapped one.
If top * 2 > top Then out.Write "twice is more"
If bottom - 4096 < bottom Then out.Write "less is less"
n = 1
Do Until n * 1000 > top
n = n * 1000
Loop
out.Write n

'== expected
' why: +, -, * and Abs past the 64-bit range give the double result, \ and Mod that cannot fit give error 6, and a For counter stepped past the range ends its loop; the fused and plain paths agree.
' fast paths: same both ways, fused
' output: "9.22337203685478E+18 Double/0,9223372036854775807 Double/0,-9.22337203685478E+18/0,-1/0,9.22337203685478E+18/0,-9223372036854775808/0,1.84467440737096E+19/0,1.84467440737096E+19/0,9.22337203685478E+18/0,-9223372036854775808 Double/0,8.50705917302346E+37/0,9.22337203685478E+18/0,-9223372036854775807 Double/0,9.22337203685478E+18/0,9223372036854775807/0,k/6,-9223372036854775808/0,0/0,9223372036854775807/0,k/6,k/6,k/6,-9.22337203685478E+18/0,9.22337203685478E+18,3 9.22337203685478E+18,3 -9.22337203685478E+18,twice is more,less is less,1000000000000000000"
