' Older pages build their text with "+" on a variable never set: each
' place below starts from Empty and adds texts, one of them "007".
Class Builder
Public Text
Function Add(piece)
Text = Text + piece
Add = Text
End Function
End Class
Function Built(a, b)
Dim s
s = s + a
s = s + b
Built = s
End Function
Dim s, t, i, o, page, fromEval
For i = 1 To 3
s = s + "ab"
Next
out.Write s & " " & TypeName(s)
t = t + "007"
out.Write t & " " & TypeName(t) & " " & Len(t)
out.Write Built("007", "x") & " " & Built(True, e)
Set o = New Builder
o.Add "<li>"
out.Write o.Add("007") & " " & TypeName(o.Text)
Execute "page = page + ""007"" : page = page + ""!"""
out.Write page
fromEval = Eval("e + ""007""")
out.Write fromEval & " " & TypeName(fromEval) & " " & Eval("TypeName(e + True)")

'== expected
' why: Empty + a text is that text, at page level, in a loop, in a procedure's local, in a class member, and in Execute and Eval text, so `s = s + "abc"` builds text and "007" keeps its zeros; an unset variable beside True keeps the Boolean.
' fast paths: same both ways
' output: "ababab String,007 String 3,007x True,<li>007 String,007!,007 String Boolean"
