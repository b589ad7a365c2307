Dim total, line, i, p, q, e, s, r, c
total = 0
s = "was text"
For i = 1 To 4
p = i * 0.25
q = i
line = p * q
total = total + line
s = total - line
out.Write total, line, TypeName(total), s
Next
p = -0.5
r = p * 0
out.Write r, TypeName(r)
r = q - 1.5
out.Write r
r = e + p
out.Write r, TypeName(r)
r = "2" * p
out.Write r, TypeName(r)
r = 3000000000000000000 * q
out.Write r, TypeName(r)
c = CLng(q)
r = p * c
out.Write r, TypeName(r)
c = CInt(3)
r = c + p
out.Write r
c = CByte(2)
r = c - p
out.Write r

'== expected
' why: "X = a op b" on Doubles and whole numbers of any width is made in place, the target among its operands, a text it held released; -0 comes out as 0, and Empty, a text and a product past the whole numbers give what the operators give.
' fast paths: same both ways, fused
' output: 0.25 0.25 Double 0,1.25 1 Double 0.25,3.5 2.25 Double 1.25,7.5 4 Double 3.5,0 Double,2.5,-0.5 Double,-1 Double,1.2E+19 Double,-2 Double,2.5,2.5
