Function F()
 F = "<li>Item &lt;&gt; &amp; co: 1.25 ------</li>"
End Function
Dim i, s
For i = 1 To 100000
 s = F()
Next
