Set re = New RegExp
re.Pattern = "o"
out.Write re.Execute("foo boo").Count & re.Execute("xyz").Count
n = 0
For Each m In re.Execute("xyz")
  n = n + 1
Next
out.Write n & "|"
re.Global = True
out.Write re.Execute("foo boo").Count & re.Execute("").Count

'== expected
' why: Execute without Global finds the first match only; no match is an empty collection For Each walks no round of
' hr: S_OK
' errors: none
' output: 100|40
