Class Item
Public Name, Price
End Class
Dim items(3), i, k, n, pad, t, s
n = -12345
pad = String(110, "x")
t = "T"
Sub Show()
For k = 0 To 3
s = s & items(k).Name & "/" & Len(items(k).Price) & ":" & Right(items(k).Price, 13) & " "
Next
s = s & "| "
End Sub
For i = 0 To 3
Set items(i) = New Item
items(i).Name = "n<" & n & ">!"
items(i).Price = pad & i & "-tail-of-ten"
Next
Show
For i = 0 To 3
items(i).Name = t & t
items(i).Price = i & "."
Next
Show
out.Write s

'== expected
' why: A join put into a member is the text the words make: a negative number's sign, a text operand first, a number first, a result past the short joins' size, and a text the member held before replaced.
' fast paths: same both ways, fused, direct
' output: "n<-12345>!/123:0-tail-of-ten n<-12345>!/123:1-tail-of-ten n<-12345>!/123:2-tail-of-ten n<-12345>!/123:3-tail-of-ten | TT/2:0. TT/2:1. TT/2:2. TT/2:3. | "
