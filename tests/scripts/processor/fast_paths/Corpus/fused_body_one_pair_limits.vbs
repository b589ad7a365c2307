Dim i, s, t, e, u, v, w, z, c, m, calls
' the sum outgrows 64 bits midway: from there on it is a double
s = 9223372036854775000
For i = 1 To 100 : s = s + i : Next
out.Write s, TypeName(s), i
' already at the edge: the first round outgrows it
m = 9223372036854775807
For i = 1 To 3 : m = m + i : Next
out.Write m, TypeName(m)
t = 1
For i = 1 To 70 : t = t * 2 : Next
out.Write t, TypeName(t)
' the limit is read once, though the body assigns the variable it came from
e = 10
For i = 1 To e : e = e + i : Next
out.Write e, i
' the limit is a call, made once
Function Limit()
  calls = calls + 1
  Limit = 5
End Function
calls = 0 : c = 0
For i = 1 To Limit() : c = c + i : Next
out.Write c, calls
' the counter as both operands, as the left one, a fixed value on the left
For i = 1 To 10 : u = i * i : Next
v = 100
For i = 1 To 5 : v = 7 - v : Next
w = 0
For i = 1 To 10 : w = i - w : Next
out.Write u, v, w
' one round only; a step whose count leaves 64 bits; a step of 0
z = 0
For i = 1 To 2 : z = z + i : Next
out.Write z, i
z = 0
For i = 1 To 9223372036854775807 Step 4611686018427387904 : z = z + 1 : Next
out.Write z, TypeName(i)
z = 0
For i = 1 To 3 Step 0 : z = z + 1 : Next
out.Write z, i
z = 0
For i = -1 To -9 Step -2 : z = z - i : Next
out.Write z, i

'== expected
' why: a For body of one "X = a op b" whose rounds run in machine registers stops where the statement-by-statement run would: an overflow turns the target into a double, the limit stays as read, the count past 64 bits and a step of 0 leave the loop as the Next does.
' fast paths: same both ways, fused
' output: "9.22337203685478E+18 Double 101,9.22337203685478E+18 Double,1.18059162071741E+21 Double,65 11,15 1,100 -93 5,3 3,2 Double,0 1,25 -11"
