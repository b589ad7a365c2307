' Each row is a type selected; each character whether a Case matched it ("y")
' or Case Else took it ("n"), for these Cases in order: 0, the empty text,
' False, 3, a variable holding 0, Null, and a list of all of them.
' (The values and their names: the prelude's vals and names.)
Dim i, v, z, row
z = 0

Sub Rows()
  Dim i, v, row
  For i = 0 To UBound(vals)
    If IsObject(vals(i)) Then Set v = vals(i) Else v = vals(i)
    row = ""
    Select Case v
    Case 0
      row = row & "y"
    Case Else
      row = row & "n"
    End Select
    Select Case v
    Case ""
      row = row & "y"
    Case Else
      row = row & "n"
    End Select
    Select Case v
    Case False
      row = row & "y"
    Case Else
      row = row & "n"
    End Select
    Select Case v
    Case 3
      row = row & "y"
    Case Else
      row = row & "n"
    End Select
    Select Case v
    Case z
      row = row & "y"
    Case Else
      row = row & "n"
    End Select
    Select Case v
    Case Null
      row = row & "y"
    Case Else
      row = row & "n"
    End Select
    Select Case v
    Case 0, "", False, 3, z, Null
      row = row & "y"
    Case Else
      row = row & "n"
    End Select
    out.Write names(i) & " " & row & " " & Err.Number
  Next
End Sub

Rows
Select Case Null
Case ""
  out.Write "empty text matched Null"
Case Null
  out.Write "Null matched Null"
Case Else
  out.Write "only Case Else takes Null"
End Select

'== expected
' prelude: show_values.vbs each_type.vbs
' why: Case compares as = does: a number or a text written in the Case converts the value, a Case of another value compares by the values' meaning, a text that is no number matches no number, and Null matches no Case, only Case Else.
' fast paths: same both ways
' output: "Empty yyynyny 0,True nnnnnnn 0,False ynynyny 0,Byte 3 nnnynny 0,Integer -2 nnnnnnn 0,Long 0 ynynyny 0,7 nnnnnnn 0,2.5 nnnnnnn 0,date nnnnnnn 0,text 10 nnnnnnn 0,abc nnnnnnn 0,empty text nynnnny 0,Null nnnnnnn 0,object 3 nnnynny 0,only Case Else takes Null"
