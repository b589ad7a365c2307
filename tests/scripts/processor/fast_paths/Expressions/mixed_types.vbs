Dim e, n, d, t, b, i, r
On Error Resume Next
n = Null
d = CDate(45350)
t = "12"
b = True
For i = 1 To 2
r = e & "|" & n & "|" & t + i & "|" & t & i & "|" & b & "|" & d
out.Write Err.Number, r
r = t * 2 + e - i
out.Write Err.Number, r, TypeName(r)
Err.Clear
r = d + i
out.Write Err.Number, r, TypeName(r)
Err.Clear
r = n + i
out.Write Err.Number, TypeName(r)
Err.Clear
r = e + e & e
out.Write Err.Number, r, TypeName(r)
r = b And i = 1
out.Write Err.Number, r
r = t & b + 1
out.Write Err.Number, r
Err.Clear
Next
r = "1.5" + t
out.Write Err.Number, r, TypeName(r)
r = "c" & CCur(i) & d
out.Write Err.Number, r
Err.Clear
r = "n" & (n And b)
out.Write Err.Number, r

'== expected
' why: Null, Empty, dates, texts that read as numbers and Booleans give in a computed expression what the words give; a case the conversions do not handle is reported once, by the words.
' fast paths: same both ways, fused
' output: 0 ||13|121|True|2024/02/28,0 23 Double,13 23 Double,0 Null,0 0 String,0 True,0 120,0 ||14|122|True|2024/02/28,0 22 Double,13 22 Double,0 Null,0 0 String,0 False,0 120,0 1.512 String,5 1.512,0 n
