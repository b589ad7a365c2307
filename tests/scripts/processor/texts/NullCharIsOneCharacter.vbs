On Error Resume Next
Dim r, s
s = "a" & Chr(0) & "b" & Chr(0)
Sub Show(label)
  out.Write label & "=" & r & "/" & Err.Number
  Err.Clear
End Sub
r = "k" : r = Len(vbNullChar) : Show "Len"
r = "k" : r = AscW(vbNullChar) : Show "AscW"
r = "k" : r = (vbNullChar = Chr(0)) : Show "equals Chr(0)"
r = "k" : r = (vbNullChar = "") : Show "equals empty"
r = "k" : r = Replace(s, vbNullChar, "") : Show "NULs removed"
r = "k" : r = InStr(s, vbNullChar) : Show "InStr"
r = "k" : r = UBound(Split(s, vbNullChar)) : Show "Split"
r = "k" : r = Len(vbNullString) & (vbNullString = "") : Show "vbNullString"

'== expected
' why: vbNullChar is the one character 0, so comparing, searching and removing NULs with it works; vbNullString stays the empty text.
' fast paths: same both ways
' output: "Len=1/0,AscW=0/0,equals Chr(0)=True/0,equals empty=False/0,NULs removed=ab/0,InStr=2/0,Split=2/0,vbNullString=0True/0"
