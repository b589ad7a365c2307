Set re = New RegExp
re.Pattern = "\w+"
re.Global = True
s = "one two"
Set ms = re.Execute(s)
s = "changed"
re.Pattern = "x"
Set re = Nothing
Set m = ms(1)
Set ms = Nothing
out.Write m.Value & m.FirstIndex & m.SubMatches.Count

'== expected
' why: the matches keep the text they were found in, whatever happens to the text, the pattern or the RegExp after
' hr: S_OK
' errors: none
' output: two40
