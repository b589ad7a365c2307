Dim t, i, r, a(3), x, b, k
t = "abcdef"
For i = 1 To 2
r = Left(t, 3.5) & "|" & Left(t, 2.5) & "|" & Right(t, 1.5) & "|" & Mid(t, 1.5, 2.5) & "|" & Left(t, "3.5")
r = r & "|" & InStr(1.5, "abab", "a") & "|" & Array(10, 20, 30)(1.5) & "|" & Array(10, 20, 30)(0.5)
Next
out.Write r
x = 1.5 : a(x) = 5
a(2.5) = 7
a(0.5) = "z"
k = "2.5" : a(k) = a(k) & "!"
b = Array(10, 20, 30)
For i = 0 To 2
x = i + 0.5
b(x) = b(x) + 1
Next
out.Write a(0) & "," & a(1) & "," & a(2) & "," & a(3) & "|" & Join(b, ",")
Dim c()
ReDim c(2.5)
r = UBound(c)
ReDim c(1.5)
r = r & UBound(c)
ReDim c("3.5")
out.Write r & UBound(c)

'== expected
' why: fractional positions, lengths, subscripts and ReDim bounds round half to even as CLng rounds (3.5 takes 4, 2.5 takes 2, 0.5 is 0), in reads and writes, the same with fast paths on and off.
' fast paths: same both ways
' output: "abcd|ab|ef|bc|abcd|3|30|10,z,,7!,|11,20,32,224"
