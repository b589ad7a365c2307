Function Steps(x)
Dim k, s
s = 0
For k = 1 To 3
s = s + x * k
Next
Steps = s & "/" & k
End Function
Sub Down(ByRef last)
Dim k
For k = 9 To 1 Step -4
last = last + k
Next
last = last & "/" & k
End Sub
Dim i, j, t, r, total
For i = 1 To 4
t = t & Steps(i * 0.5) & " "
Next
out.Write t, i
r = 0
Down r
out.Write r
For i = 1 To 3 : For j = 1 To i : total = total + j : Next : total = total * 10 : Next : out.Write total, i, j
For i = 2 To 6 Step 2
total = total - i
Next i
out.Write total, i
On Error Resume Next
For i = 1 To 2
j = 1 / 0
Next
out.Write i, Err.Number
For i = 9223372036854775805 To 9223372036854775807
total = i
Next
out.Write total, i, TypeName(i), Err.Number

'== expected
' why: a For loop whose rounds run fast leaves at its last Next as the entries leave: the counter one step past the limit, the frame gone, the run going on after Next (a Next followed by more statements on its line, Next with the counter's name, loops in a Function and a Sub called again and again, a step down, an error resumed inside); a count past 64 bits is left to the entries.
' output: 3/4 6/4 9/4 12/4  5,15/-3,1360 4 4,1348 8,3 11,9223372036854775807 9.22337203685478E+18 Double 11
' fast paths: same both ways, fused
