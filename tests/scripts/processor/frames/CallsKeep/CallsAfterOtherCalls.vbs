Class Counter
Public n
Public Function Next1()
n = n + 1
Next1 = n
End Function
Public Property Get Price()
n = n + 1
Price = 2.5
End Property
End Class
Function Twice(v)
Dim r
r = v * 2
Twice = r
End Function
Function Money(v)
Dim s
s = "$" & v
Money = s
End Function
Function Bump(v)
v = v + 100
Bump = v
End Function
Function Fails(v)
Fails = "set"
Fails = v / 0
End Function
Function Valid(v)
Dim ok
ok = v > 1
Valid = ok
End Function
Dim c, x, y, i, a(2), log
Set c = New Counter
c.n = 0
For i = 1 To 3
x = c.Next1() + Twice(i)
Next
log = "sum: " & x & " " & c.n
out.Write(Money(c.Price))
out.Write Money(c.Next1()) & "!"
log = log & ",calls: " & c.n
If c.Next1() > 0 And Valid(c.n) Then log = log & ",if: " & c.n
y = 1
x = c.Next1() & Bump(y)
log = log & ",byref: " & y & " " & x
a(1) = 5
x = c.Next1() + Bump(a(1))
log = log & ",element: " & a(1) & " " & x
On Error Resume Next
x = "kept"
x = c.Next1() & Fails(1)
log = log & ",fails: " & Err.Number & " " & x & " " & c.n
Err.Clear
out.Write log
On Error Goto 0
x = c.Next1() + Fails(2)
out.Write "not reached"
'== expected
' why: a script Function run from inside a statement after the statement called another object (x = c.Next1() + Twice(i), Response.Write(Money(o.Price))) keeps what the words do: each other call is made once, ByRef arguments write back, an array's element passed whole still goes by reference through the words, an error in the Function goes on to the caller's handler after the calls before it, and one no level handles ends the run on the Function's line.
' hr: failure
' output: $2.5,$5!,sum: 9 3,calls: 5,if: 6,byref: 101 7101,element: 105 113,fails: 11 kept 9
' err: number 11, description "Division by zero", line 28
' fast paths: same both ways, fused, nested
