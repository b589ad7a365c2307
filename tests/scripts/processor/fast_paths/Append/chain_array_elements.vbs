Dim a(3), t, u, i, k, parts
Function Bump()
a(0) = a(0) & "!"
Bump = "b"
End Function
Function Drop()
a(1) = Empty
Drop = "d"
End Function
a(0) = "zero" : a(1) = "one" : a(2) = 2 : a(3) = Null
' texts, a number and Null read from the elements, each round
t = ""
For i = 0 To 3 : t = t & a(i) & "," : Next
out.Write t
' the element keeps its text while the chain's copy of it grows, and the other way round
u = "" : For k = 1 To 3 : u = u & a(0) & "+" : Next
a(1) = a(1) & "1"
out.Write u, a(0), a(1)
' a call later in the chain changes or empties the element: the text read before stays
t = "" : t = t & a(0) & Bump() & a(0)
out.Write t, a(0)
t = "" : t = t & a(1) & Drop() & "."
out.Write t, IsEmpty(a(1))
' the pieces of Split, the usual source
parts = Split("x,yy,zzz", ",")
t = "" : For i = 0 To UBound(parts) : t = t & "<" & parts(i) & ">" : Next
parts(1) = "changed"
out.Write t, Join(parts, "|")

'== expected
' why: an array element's text read into a chain is the text it held at that point, whatever later steps or the appends do to the element or to the text built from it.
' fast paths: same both ways, fused
' output: "zero,one,2,,,zero+zero+zero+ zero one1,zerobzero! zero!,one1d. True,<x><yy><zzz> x|changed|zzz"
