' Each text: what CDate makes of it, or E and the error number.
Function Try(t)
  On Error Resume Next
  Dim d
  d = CDate(t)
  If Err.Number <> 0 Then Try = "E" & Err.Number Else Try = CStr(d)
End Function
Dim texts
texts = Array("2024/03/15", "2024-3-5", "2024-03-15T10:30", "2024-03-15 10:30:45", _
  "2024-03-16 10:30:00.123", "2024-03-16 10:30:00.5", "  2024-03-16  ", "10:30:00", "2024-03-16 10:30:00", _
  "1/2/2003", "1/2/03", "2024-02-30", "2024-03-10 10:61", "2024-03-10abc", "2024-03-10 10:30 x", _
  "2024-03-10  10:30", "2024-03-10T", "10:30", "March 10, 2024", "", "2024-03-10 10:30:00.")
Dim i
For i = 0 To UBound(texts)
  out.Write "[" & texts(i) & "]=" & Try(texts(i)) & vbLf
Next

'== expected
' why: date text is read whole in the forms it has, or refused with error 5; the controls keep working.
' hr: S_OK
' errors: none
' output: "[2024/03/15]=2024/03/15\n[2024-3-5]=2024/03/05\n[2024-03-15T10:30]=2024/03/15 10:30:00\n[2024-03-15 10:30:45]=2024/03/15 10:30:45\n[2024-03-16 10:30:00.123]=2024/03/16 10:30:00\n[2024-03-16 10:30:00.5]=2024/03/16 10:30:01\n[  2024-03-16  ]=2024/03/16\n[10:30:00]=10:30:00\n[2024-03-16 10:30:00]=2024/03/16 10:30:00\n[1/2/2003]=E5\n[1/2/03]=E5\n[2024-02-30]=E5\n[2024-03-10 10:61]=E5\n[2024-03-10abc]=E5\n[2024-03-10 10:30 x]=E5\n[2024-03-10  10:30]=E5\n[2024-03-10T]=E5\n[10:30]=E5\n[March 10, 2024]=E5\n[]=E5\n[2024-03-10 10:30:00.]=E5\n"
