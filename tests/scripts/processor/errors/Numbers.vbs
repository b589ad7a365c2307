' Err.Number is a signed 32-bit number, read as a Long.
Sub Row(name)
  out.Write name & ":" & Err.Number & " " & TypeName(Err.Number)
  Err.Clear
End Sub
On Error Resume Next
Err.Raise vbObjectError + 1000 : Row "object error"
Err.Raise -2147217873 : Row "ADO duplicate key"
Err.Raise 2147749423 : Row "unsigned bits"
Err.Raise 70000 : Row "above 16 bits"
Err.Raise 65535 : Row "16 bits"
Err.Raise 2.6 : Row "rounded"
Err.Raise "13" : Row "text"
Err.Raise 0 : Row "zero"
Err.Raise 4294967296 : Row "too wide"
Err.Raise "x" : Row "no number"
Err.Number = vbObjectError + 1
out.Write Err.Number & "|" & Err.Description & "|" & (Err = vbObjectError + 1)
If Err Then out.Write "Err reads its number"
Err.Clear
If Err Then out.Write "never"
out.Write vbObjectError
'== expected
' why: numbers above 16 bits and negative ones read back whole; a number of the unsigned 32-bit range reads as the same bits; Raise of 0 is error 5, of a wider number error 6 (Overflow), of a text that is no number error 13; Err's value is its number
' fast paths: same both ways
' output: "object error:-2147220504 Long,ADO duplicate key:-2147217873 Long,unsigned bits:-2147217873 Long,above 16 bits:70000 Long,16 bits:65535 Long,rounded:3 Long,text:13 Long,zero:5 Long,too wide:6 Long,no number:13 Long,-2147221503||True,Err reads its number,-2147221504"
