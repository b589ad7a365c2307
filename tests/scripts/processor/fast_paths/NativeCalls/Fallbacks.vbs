Dim total, x
Function Add(k)
 total = total + k
 Add = total
End Function
Function Half(n)
 If n > 1 Then
  Half = n \ 2
 End If
End Function
x = Add(1)
out.Write TypeName(total), x
total = 0.5
x = Add(1)
out.Write x
For i = 1 To 3
 x = Add(i)
Next
out.Write x
total = 0
For i = 1 To 200
 x = Add(1)
 If i = 100 Then total = 1.5
Next
out.Write x
total = 0.5
For i = 1 To 200
 x = Add(1)
 If i = 10 Then total = 0
Next
out.Write x, TypeName(x)
x = Half(1)
out.Write TypeName(x)
x = Half(9)
out.Write x
On Error Resume Next
x = Half("a")
out.Write Err.Number, x

'== expected
' output: Integer 1,1.5,7.5,101.5,190 Integer,Empty,4,13 4
' fast paths: same both ways, fused
' why: a call whose function reads a global that holds no whole number (Empty at first, a fraction later, also in the middle of a loop), assigns no result, or fails runs through the entries with their result and error; once the global holds a whole number again, later calls give the same results
