Class Tag
Public k
Sub Class_Terminate()
out.Write "bye " & k
End Sub
End Class
Class Item
Public Name
Public Function WithLocal(n)
Dim t
Set t = New Tag
t.k = n
WithLocal = "w" & n & Name
End Function
Public Function Check(n)
Check = "c"
If n > 1 Then Check = Check & n
End Function
Public Function Twice(n)
Twice = n * 2
End Function
End Class
Dim o, s, i
Set o = New Item
o.Name = "o"
s = "<" & o.WithLocal(1) & ">"
out.Write s
s = o.Check(1) & o.Check(2) & o.WithLocal(2)
out.Write s
s = 0
For i = 1 To 3
s = s + o.Twice(i)
Next
out.Write s

'== expected
' why: A method whose last statement runs as one step ends the call right after it as its end of code would: its locals go (their Class_Terminate before the caller goes on), a last If that skips its branch ends it alike, and the result reaches the caller's expression.
' fast paths: same both ways, members
' output: "bye 1,<w1o>,bye 2,cc2w2o,12"
