Class Page
Public text
Function Piece(n)
Piece = "(" & n & ")"
End Function
Function Rewrites()
text = "rewritten"
Rewrites = "w"
End Function
Sub Build()
Dim i
text = ""
For i = 1 To 3
text = text & "<p>" & Piece(i) & "</p>"
Next
text = text & "|" & Rewrites() & "|"
End Sub
End Class
Dim p
Set p = New Page
p.Build
out.Write p.text
Dim s
s = "page:"
s = s & "[" & p.Piece(9) & "]"
out.Write s

'== expected
' why: a class member built by a chain, and one that another method of the same object writes while the chain runs.
' fast paths: same both ways, appends
' output: "<p>(1)</p><p>(2)</p><p>(3)</p>|w|,page:[(9)]"
