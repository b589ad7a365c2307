Set re = New RegExp
re.Pattern = "x*"
re.Global = True
For Each m In re.Execute("abc")
  out.Write m.FirstIndex & "[" & m & "]"
Next
re.Pattern = "a*"
out.Write "|" & re.Execute("baaa").Count & "|" & re.Execute("aaa").Count
re.Pattern = ""
out.Write "|" & re.Test("") & re.Test("abc") & re.Execute("ab").Count

'== expected
' why: after an empty match the walk moves on one character, so an empty match is found at every place and at the end
' hr: S_OK
' errors: none
' output: 0[]1[]2[]3[]|3|2|TrueTrue3
