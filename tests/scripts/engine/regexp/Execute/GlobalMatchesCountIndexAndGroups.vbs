Set re = New RegExp
re.Pattern = "(\d+)-(\d+)"
re.Global = True
Set ms = re.Execute("1-2 and 30-40")
out.Write ms.Count & ms(1).FirstIndex & ms(1).SubMatches(0) & "|"
For Each m In ms
  out.Write m & "@" & m.FirstIndex & "+" & m.Length & "=" & m.SubMatches.Count & ":"
  For Each g In m.SubMatches
    out.Write g & ","
  Next
  out.Write ";"
Next
out.Write "|" & ms.Item(0).Value & ms(0).SubMatches.Item(1) & TypeName(ms(0).FirstIndex)

'== expected
' why: the issue's row: Count, Item(i) as the default member, FirstIndex from 0, SubMatches, and For Each over both collections in order
' hr: S_OK
' errors: none
' output: 2830|1-2@0+3=2:1,2,;30-40@8+5=2:30,40,;|1-22Long
