On Error Resume Next
Set re = New RegExp
re.Pattern = "(a)"
Set ms = re.Execute("a")
x = ms(1)
out.Write Err.Number & "|"
Err.Clear
x = ms(0).SubMatches(1)
out.Write Err.Number & "|"
Err.Clear
x = ms(-1)
out.Write Err.Number & "|"
Err.Clear
x = ms("zero")
out.Write Err.Number & "|"
Err.Clear
out.Write ms(0.4) & ms("0")

'== expected
' why: an index outside a collection is error 5, as classic gives; one that is no number a type mismatch
' hr: S_OK
' errors: none
' output: 5|5|5|13|aa
