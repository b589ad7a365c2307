On Error Resume Next
Dim a(1)
Sub Try(name, v)
out.Write name & " " & Err.Number & " " & Err.Description & " " & v
Err.Clear
End Sub
x = "kept" : x = CInt("") : Try "CInt", x
x = "kept" : x = CDate("abc") : Try "CDate", x
x = "kept" : x = Year("abc") : Try "Year", x
x = "kept" : x = Hex("ab") : Try "Hex", x
x = "kept" : x = Len(a) : Try "Len", x
x = "kept" : x = CLng("12abc") : Try "CLng", x
x = "kept" : x = Mid("abc", 0) : Try "Mid", x
x = "kept" : x = Sqr(-1) : Try "Sqr", x
x = "kept" : x = CByte(300) : Try "CByte", x
x = "kept" : x = Len("abc") : Try "Len of a text", x
'== expected
' why: a built-in's argument that does not convert to the number, date or text it needs is error 13, the target kept; a value of the right type outside the built-in's domain stays 5, one out of range 6
' hr: S_OK
' output: CInt 13 Type mismatch kept,CDate 13 Type mismatch kept,Year 13 Type mismatch kept,Hex 13 Type mismatch kept,Len 13 Type mismatch kept,CLng 13 Type mismatch kept,Mid 5 Invalid procedure call or argument kept,Sqr 5 Invalid procedure call or argument kept,CByte 6 Overflow kept,Len of a text 0  3
' fast paths: same both ways, builtins
