' Each row is a value used as the condition of, in order: If, ElseIf,
' Do While, Do Until, While, Do ... Loop While, Do ... Loop Until, and CBool.
' If and ElseIf give T (the Then branch ran) or F; the loops the number of
' times their body ran (at most 2); CBool T or F. "e" and a number follow
' what ran when the condition was an error: On Error goes into Then for an
' If and out of the loop for a loop.
Class Plain
  Public v
End Class

Function Mark()
  Mark = ""
  If Err.Number <> 0 Then Mark = "e" & Err.Number
  Err.Clear
End Function

Sub Check(name, v)
  Dim r, n, row, w
  On Error Resume Next
  r = "F"
  If v Then r = "T"
  row = r & Mark()
  r = "F"
  If False Then
    r = "?"
  ElseIf v Then
    r = "T"
  End If
  row = row & " " & r & Mark()
  n = 0
  Do While v
    n = n + 1
    If n = 2 Then Exit Do
  Loop
  row = row & " " & n & Mark()
  n = 0
  Do Until v
    n = n + 1
    If n = 2 Then Exit Do
  Loop
  row = row & " " & n & Mark()
  n = 0
  If IsObject(v) Then Set w = v Else w = v
  While w
    n = n + 1
    If n = 2 Then w = False
  Wend
  row = row & " " & n & Mark()
  n = 0
  Do
    n = n + 1
    If n = 2 Then Exit Do
  Loop While v
  row = row & " " & n & Mark()
  n = 0
  Do
    n = n + 1
    If n = 2 Then Exit Do
  Loop Until v
  row = row & " " & n & Mark()
  r = "?"
  r = CBool(v)
  If VarType(r) = 11 Then r = Left(r & "", 1)
  row = row & " " & r & Mark()
  out.Write name & " " & row
End Sub

Check "Empty", Empty
Check "True", True
Check "False", False
Check "Byte 3", CByte(3)
Check "Integer -2", CInt(-2)
Check "Long 0", CLng(0)
Check "7", 7
Check "2.5", 2.5
Check "0.0", 0.0
Check "0.1", 0.1
Check "date", #2024-03-15#
Check "text 10", "10"
Check "text 0", "0"
Check "text blanks 0", " 0 "
Check "text &H10", "&H10"
Check "text true", "true"
Check "text FALSE", "FALSE"
Check "abc", "abc"
Check "empty text", ""
Check "text 1e999", "1e999"
Check "Null", Null
Check "array", Array(1)
Check "object 3", Obj(3)
Check "object Null", Obj(Null)
Check "object abc", Obj("abc")
Check "object without default", New Plain

'== expected
' prelude: show_values.vbs each_type.vbs
' why: A condition is False for Empty, Null and 0 of any type, True for any other number, Boolean or date, reads a text as a number or as True/False, and is error 13 for anything else, which On Error traps; CBool reads the same, and Null is error 94 there.
' fast paths: same both ways
' output: "Empty F F 0 2 0 1 2 F,True T T 2 0 2 2 1 T,False F F 0 2 0 1 2 F,Byte 3 T T 2 0 2 2 1 T,Integer -2 T T 2 0 2 2 1 T,Long 0 F F 0 2 0 1 2 F,7 T T 2 0 2 2 1 T,2.5 T T 2 0 2 2 1 T,0.0 F F 0 2 0 1 2 F,0.1 T T 2 0 2 2 1 T,date T T 2 0 2 2 1 T,text 10 T T 2 0 2 2 1 T,text 0 F F 0 2 0 1 2 F,text blanks 0 F F 0 2 0 1 2 F,text &H10 T T 2 0 2 2 1 T,text true T T 2 0 2 2 1 T,text FALSE F F 0 2 0 1 2 F,abc Te13 Te13 0e13 0e13 0e13 1e13 1e13 ?e13,empty text Te13 Te13 0e13 0e13 0e13 1e13 1e13 ?e13,text 1e999 Te6 Te6 0e6 0e6 0e6 1e6 1e6 ?e6,Null F F 0 2 0 1 2 ?e94,array Te13 Te13 0e13 0e13 0e13 1e13 1e13 ?e13,object 3 T T 2 0 2 2 1 T,object Null F F 0 2 0 1 2 ?e94,object abc Te13 Te13 0e13 0e13 0e13 1e13 1e13 ?e13,object without default Te13 Te13 0e13 0e13 0e13 1e13 1e13 ?e13"
