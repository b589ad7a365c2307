' Each row is a type; each character its comparison with a value written in
' the program, in this order: 0, 3, the text "10", the empty text, Null, and
' 0 on the left. "=", "<" or ">" is the one of = < > that holds, "N" a Null
' comparison, "x" error 13 (a text that is no number beside a number).
' (The values and their names: the prelude's vals and names.)
Dim i, v, row

Function Answer(e, l, g)
  If Err.Number = 13 Then
    Answer = "x"
  ElseIf Err.Number <> 0 Then
    Answer = "#" & Err.Number
  ElseIf IsNull(e) And IsNull(l) And IsNull(g) Then
    Answer = "N"
  ElseIf e Then
    Answer = "="
  ElseIf l Then
    Answer = "<"
  ElseIf g Then
    Answer = ">"
  Else
    Answer = "?"
  End If
  Err.Clear
End Function

On Error Resume Next
For i = 0 To UBound(vals)
  If IsObject(vals(i)) Then Set v = vals(i) Else v = vals(i)
  row = ""
  e = "" : l = "" : g = ""
  e = (v = 0) : l = (v < 0) : g = (v > 0) : row = row & Answer(e, l, g)
  e = (v = 3) : l = (v < 3) : g = (v > 3) : row = row & Answer(e, l, g)
  e = (v = "10") : l = (v < "10") : g = (v > "10") : row = row & Answer(e, l, g)
  e = (v = "") : l = (v < "") : g = (v > "") : row = row & Answer(e, l, g)
  e = (v = Null) : l = (v < Null) : g = (v > Null) : row = row & Answer(e, l, g)
  e = (0 = v) : l = (0 < v) : g = (0 > v) : row = row & Answer(e, l, g)
  out.Write names(i) & " " & row
Next

'== expected
' prelude: show_values.vbs each_type.vbs
' why: A number written in the program makes both sides numbers (Empty 0, a Boolean -1 or 0, a date its day number, an object its default value; a text that is no number is error 13); a text written makes both texts; Null beside either gives Null.
' fast paths: same both ways, fused
' output: "Empty =<<=N=,True <<>>N>,False =<>>N=,Byte 3 >=>>N<,Integer -2 <<<>N>,Long 0 =<<>N=,7 >>>>N<,2.5 ><>>N<,date >>>>N<,text 10 >>=>N<,abc xx>>Nx,empty text xx<=Nx,Null NNNNNN,object 3 >=>>N<"
