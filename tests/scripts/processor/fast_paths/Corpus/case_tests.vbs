Class Coded
Public Default Property Get Code()
out.Write "read"
Code = 2
End Property
End Class
Function Kind(v)
Select Case v
Case 1, 3
Kind = "odd"
Case 2 : Kind = "two"
Case "2", "x"
Kind = "text"
Case limit
Kind = "limit"
Case Else
Kind = "other"
End Select
End Function
Dim limit, i, s, c, n
limit = 7
For i = 0 To 8
s = s & Kind(i) & " "
Next
out.Write s
out.Write Kind("2"), Kind("x"), Kind(2.0), Kind("02"), Kind(Null), Kind(Empty), Kind(7.0)
Set c = New Coded
out.Write Kind(c)
n = 0
For i = 1 To 6
Select Case i Mod 3
Case 0
n = n + 100
Case 1
n = n + 1
Select Case i
Case 4
n = n + 1000
End Select
End Select
Next
out.Write n

'== expected
' why: Select Case inside a Function called from a fast loop and inside a loop body: a list of values, a text against a number and a number against a text as "=" compares them, Null and Empty, a Case on the same line as its statement, a variable as a Case value, nested Selects; a selector that is an object has its default value read once, by the first Case.
' output: other odd two odd other other other limit other ,two text two two other other limit,read,two,1202
' fast paths: same both ways, fused
