Class Node
Public Id
Private Function Inner(ByRef acc, k)
Dim here
here = Id * 10 + k
acc = acc & here & "-"
If k > 0 Then Inner = Inner(acc, k - 1) + here Else Inner = here
End Function
Public Function Outer(depth)
Dim acc, total
total = Inner(acc, depth)
Outer = acc & "=" & total
End Function
Public Function Sum(n)
If n = 0 Then Sum = 0 Else Sum = n + Sum(n - 1)
End Function
End Class
Dim nodes(5), i, s
For i = 0 To 5
Set nodes(i) = New Node
nodes(i).Id = i
Next
For i = 0 To 5
s = s & nodes(i).Outer(i Mod 3) & ";"
Next
out.Write s
out.Write nodes(2).Sum(100) + nodes(3).Sum(50)
out.Write nodes(5).Outer(2) & nodes(0).Outer(0)
'== expected
' why: calls nested inside one object, deeper in some objects than in others, keep each frame's locals and ByRef links apart, and return to the right object each time.
' hr: S_OK
' output: 0-=0;11-10-=21;22-21-20-=63;30-=30;41-40-=81;52-51-50-=153;,6325,52-51-50-=1530-=0
' fast paths: same both ways, direct
