' Each row is a type on the left; each character the answer against one type
' on the right, in the same order: "=", "<" or ">" (the one of = < > that
' holds), "N" when the comparison is Null. The three are made as values and
' as conditions, and <>, <= and >= must agree with them; "!" marks a
' disagreement. No value is written in the program beside a comparison.
' (The values and their names: the prelude's vals and names.)
Dim i, j, a, b, line, page

' One pair: the comparisons as values, then as conditions.
Function Pair(a, b)
  Dim e, l, g, c, taken
  e = (a = b) : l = (a < b) : g = (a > b)
  If IsNull(e) And IsNull(l) And IsNull(g) Then
    c = "N"
    If Not IsNull(a <> b) Or Not IsNull(a <= b) Or Not IsNull(a >= b) Then c = "!"
  ElseIf e And Not l And Not g Then
    c = "="
  ElseIf l And Not e And Not g Then
    c = "<"
  ElseIf g And Not e And Not l Then
    c = ">"
  Else
    c = "!"
  End If
  taken = ""
  If a = b Then taken = taken & "="
  If a < b Then taken = taken & "<"
  If a > b Then taken = taken & ">"
  If a <> b Then taken = taken & "n"
  If a <= b Then taken = taken & "l"
  If a >= b Then taken = taken & "g"
  If taken <> Holds(c) Then c = "!"
  Pair = c
End Function

' The conditions that hold for each answer: =, <, >, <>, <=, >=.
Function Holds(c)
  Select Case c
  Case "="
    Holds = "=lg"
  Case "<"
    Holds = "<nl"
  Case ">"
    Holds = ">ng"
  Case Else
    Holds = ""
  End Select
End Function

' The table, each pair compared in a procedure (Pair), then again written
' at page level, in a class method and in Execute text.
page = ""
For i = 0 To UBound(vals)
  line = ""
  For j = 0 To UBound(vals)
    If IsObject(vals(i)) Then Set a = vals(i) Else a = vals(i)
    If IsObject(vals(j)) Then Set b = vals(j) Else b = vals(j)
    line = line & Pair(a, b)
  Next
  out.Write names(i) & " " & line
  page = page & line & "|"
Next

' At page level: each pair's answer from the conditions alone.
Dim c, atPage
For i = 0 To UBound(vals)
  For j = 0 To UBound(vals)
    If IsObject(vals(i)) Then Set a = vals(i) Else a = vals(i)
    If IsObject(vals(j)) Then Set b = vals(j) Else b = vals(j)
    c = "!"
    If IsNull(a = b) Then c = "N"
    If a = b Then c = "="
    If a < b Then c = "<"
    If a > b Then c = ">"
    atPage = atPage & c
  Next
  atPage = atPage & "|"
Next

Class Table
  Function Rows(vals)
    Dim i, j, a, b, c, all
    For i = 0 To UBound(vals)
      For j = 0 To UBound(vals)
        If IsObject(vals(i)) Then Set a = vals(i) Else a = vals(i)
        If IsObject(vals(j)) Then Set b = vals(j) Else b = vals(j)
        c = "!"
        If IsNull(a = b) Then c = "N"
        If a = b Then c = "="
        If a < b Then c = "<"
        If a > b Then c = ">"
        all = all & c
      Next
      all = all & "|"
    Next
    Rows = all
  End Function
End Class

Dim t, text, executed
Set t = New Table
text = "For i = 0 To UBound(vals)" & vbLf & _
       "For j = 0 To UBound(vals)" & vbLf & _
       "If IsObject(vals(i)) Then Set a = vals(i) Else a = vals(i)" & vbLf & _
       "If IsObject(vals(j)) Then Set b = vals(j) Else b = vals(j)" & vbLf & _
       "c = ""!""" & vbLf & _
       "If IsNull(a = b) Then c = ""N""" & vbLf & _
       "If a = b Then c = ""=""" & vbLf & _
       "If a < b Then c = ""<""" & vbLf & _
       "If a > b Then c = "">""" & vbLf & _
       "executed = executed & c" & vbLf & _
       "Next" & vbLf & _
       "executed = executed & ""|""" & vbLf & _
       "Next"
Execute text
out.Write "page " & (atPage = page), "method " & (t.Rows(vals) = page), "execute " & (executed = page)

'== expected
' prelude: show_values.vbs each_type.vbs
' why: Empty, Booleans, whole numbers of every width, doubles and dates compare by the numbers they mean (Empty 0, True -1); Empty beside a text is the empty text; a text ranks above a number; Null on either side gives Null, which no condition takes; an object stands for its default value. Procedures, page code, class methods, Execute text and every path give the same table.
' fast paths: same both ways, fused
' output: "Empty =>=<>=<<<<<=N<,True <=<<><<<<>>>N<,False =>=<>=<<<>>>N<,Byte 3 >>>=>><><<<<N=,Integer -2 <<<<=<<<<<<<N<,Long 0 =>=<>=<<<<<<N<,7 >>>>>>=><<<<N>,2.5 >>><>><=<<<<N<,date >>>>>>>>=<<<N>,text 10 ><<>>>>>>=<>N>,abc ><<>>>>>>>=>N>,empty text =<<>>>>>><<=N>,Null NNNNNNNNNNNNNN,object 3 >>>=>><><<<<N=,page True method True execute True"
