Class Tag
Public Name
Public Function Html()
Html = "<" & Name & ">"
End Function
Private Sub Class_Terminate()
out.Write "bye " & Name
End Sub
End Class
Function Make(n)
Set Make = New Tag
Make.Name = n
End Function
Dim s, keep
s = Make("a").Html() & "|"
out.Write s
Set keep = Make("b")
s = keep.Html() & Make("c").Html()
out.Write s
Set keep = Nothing
out.Write "end"

'== expected
' why: An object whose only reference is the call's own ends after its one-statement method gave its value and before the statement goes on; one a variable holds ends when the variable lets it go.
' fast paths: same both ways, fused, direct
' output: bye a,<a>|,bye c,<b><c>,bye b,end
