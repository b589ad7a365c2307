Dim c(1, 2, 1)
For i = 0 To 1
For j = 0 To 2
For k = 0 To 1
c(i, j, k) = i & j & k
Next
Next
Next
s = ""
For Each x In c
s = s & x & " "
Next
out.Write s
'== expected
' why: with three dimensions too the first subscript varies fastest, then the second, then the third
' hr: S_OK
' output: "000 100 010 110 020 120 001 101 011 111 021 121 "
' fast paths: same both ways
