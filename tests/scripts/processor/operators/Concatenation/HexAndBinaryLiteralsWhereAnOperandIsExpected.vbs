On Error Resume Next
Dim r, i, t
Sub Show(label)
  out.Write label & "=" & r & " " & TypeName(r) & "/" & Err.Number
  Err.Clear
End Sub
r = "k" : r = &H41 : Show "hex"
r = "k" : r = &HFF : Show "hex FF"
r = "k" : r = &b101 : Show "binary"
r = "k" : r = 1 + &H10 : Show "after plus"
r = "k" : r = 2*&H8 : Show "after times"
r = "k" : r = -&H10 : Show "after minus"
r = "k" : r = 5 Mod &H3 : Show "after Mod"
r = "k" : r = (&H10) : Show "after parenthesis"
r = "k" : r = Left("abcdef", &H2) : Show "after comma"
r = "k" : r = "v"&&H41 : Show "after the operator"
r = "k" : r = True And &H1 = 1 : Show "after And"
r = "k" : If &H1 Then r = "taken" : Show "after If"
t = "" : For i = &H1 To &H3 Step &b1 : t = t & i : Next : r = t : Show "For bounds"
Select Case &H10
  Case &H10
    r = "matched"
  Case Else
    r = "missed"
End Select
Show "Case"

'== expected
' why: Where an operand is expected (after "=", an operator, "(", ",", "&" itself or a keyword such as If, To, Step, Case, And, Mod) &H and &B still read as number literals.
' fast paths: same both ways
' output: "hex=65 Integer/0,hex FF=255 Integer/0,binary=5 Integer/0,after plus=17 Integer/0,after times=16 Integer/0,after minus=-16 Integer/0,after Mod=2 Integer/0,after parenthesis=16 Integer/0,after comma=ab String/0,after the operator=v65 String/0,after And=True Boolean/0,after If=taken String/0,For bounds=123 String/0,Case=matched String/0"
