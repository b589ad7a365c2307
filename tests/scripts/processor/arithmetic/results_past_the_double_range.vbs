' Each row: the case's name, then the result, or the value the target kept
' ("kept") and the error number with its description.
Class Holder
Public V
End Class
Dim r, big, zero, i, o, a(1), t
big = 1E+308 : zero = 0
On Error Resume Next
r = "kept" : r = 1E+308 * 10 : out.Write "product: " & r & "/" & Err.Number & " " & Err.Description : Err.Clear
r = "kept" : r = 1E+308 + 1E+308 : out.Write "sum: " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = -1E+308 - 1E+308 : out.Write "difference: " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = big * -big : out.Write "product of variables: " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = big / 1E-10 : out.Write "quotient: " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = 0 / 0 : out.Write "0 / 0: " & r & "/" & Err.Number & " " & Err.Description : Err.Clear
r = "kept" : r = zero / 0.0 : out.Write "zero / 0.0: " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = 1 / 0 : out.Write "1 / 0: " & r & "/" & Err.Number & " " & Err.Description : Err.Clear
r = "kept" : r = -big / zero : out.Write "-big / zero: " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = 0 \ 0 : out.Write "0 \ 0: " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = 0 Mod 0 : out.Write "0 Mod 0: " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = 10 ^ 400 : out.Write "10 ^ 400: " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = Sqr(-1) : out.Write "Sqr(-1): " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = big * 10 + 1 : out.Write "overflow inside a sum: " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = big * 0.5 + big * 0.5 : out.Write "halves at the limit: " & r & "/" & Err.Number : Err.Clear
' Stored in a loop, a member and an element: each keeps its value.
t = big
For i = 1 To 3
t = t * 10
out.Write "round " & i & ": " & t & "/" & Err.Number : Err.Clear
Next
Set o = New Holder
o.V = 5
o.V = big + big
out.Write "member: " & o.V & "/" & Err.Number : Err.Clear
a(0) = 7
a(0) = big * big
out.Write "element: " & a(0) & "/" & Err.Number : Err.Clear
i = 0
For t = 1E+308 To 1.7E+308 Step 1E+308
i = i + 1
If i = 5 Then Exit For
Next
out.Write "counter past the range: " & i & " round/" & Err.Number
Err.Clear
On Error GoTo 0
r = big * big

'== expected
' why: an operator whose finite operands give an infinite or NaN double is error 6 "Overflow" and its target keeps its value, wherever the value is stored (a For counter stepped past the range ends its loop); 0 / 0 is such a result, another number over zero stays error 11, and Sqr of a negative number stays error 5.
' fast paths: same both ways, fused
' err: number 6, description "Overflow", line 45
' output: "product: kept/6 Overflow,sum: kept/6,difference: kept/6,product of variables: kept/6,quotient: kept/6,0 / 0: kept/6 Overflow,zero / 0.0: kept/6,1 / 0: kept/11 Division by zero,-big / zero: kept/11,0 \\ 0: kept/11,0 Mod 0: kept/11,10 ^ 400: kept/6,Sqr(-1): kept/5,overflow inside a sum: kept/6,halves at the limit: 1E+308/0,round 1: 1E+308/6,round 2: 1E+308/6,round 3: 1E+308/6,member: 5/6,element: 7/6,counter past the range: 1 round/0"
