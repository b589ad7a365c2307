Set re = New RegExp
re.Pattern = "(a)|(b)()"
Set m = re.Execute("b")(0)
out.Write IsEmpty(m.SubMatches(0)) & TypeName(m.SubMatches(1)) & "[" & m.SubMatches(2) & "]" & TypeName(m.SubMatches(2))
n = 0
For Each g In m.SubMatches
  If IsEmpty(g) Then n = n + 1
Next
out.Write "|" & n

'== expected
' why: a group that took no part is Empty, one that matched the empty text is a text
' hr: S_OK
' errors: none
' output: TrueString[]String|1
