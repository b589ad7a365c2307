' Each row: the case's name, Err.Number and Err.Description after it, then
' the type the target holds (String: it kept the "kept" it had before).
Dim r, i, t, w
t = "x"
w = "12abc"
On Error Resume Next
r = "kept" : r = CLng("x") : out.Write "CLng of a word " & Err.Number & " " & Err.Description & " " & TypeName(r) : Err.Clear
r = "kept" : r = CInt(t) : out.Write "CInt of a word " & Err.Number & " " & Err.Description & " " & TypeName(r) : Err.Clear
r = "kept" : r = CLngLng(t) : out.Write "CLngLng of a word " & Err.Number & " " & Err.Description & " " & TypeName(r) : Err.Clear
r = "kept" : r = CDbl(t) : out.Write "CDbl of a word " & Err.Number & " " & Err.Description & " " & TypeName(r) : Err.Clear
r = "kept" : r = CByte(t) : out.Write "CByte of a word " & Err.Number & " " & Err.Description & " " & TypeName(r) : Err.Clear
r = "kept" : r = CBool(t) : out.Write "CBool of a word " & Err.Number & " " & Err.Description & " " & TypeName(r) : Err.Clear
r = "kept" : r = CDate(t) : out.Write "CDate of a word " & Err.Number & " " & Err.Description & " " & TypeName(r) : Err.Clear
r = "kept" : r = CLng(w) : out.Write "CLng of digits then letters " & Err.Number & " " & Err.Description & " " & TypeName(r) : Err.Clear
r = "kept" : r = CDbl("") : out.Write "CDbl of the empty text " & Err.Number & " " & Err.Description & " " & TypeName(r) : Err.Clear
r = "kept" : r = CLng(Null) : out.Write "CLng of null " & Err.Number & " " & Err.Description & " " & TypeName(r) : Err.Clear
r = "kept" : r = CSng("1.5") : out.Write "CSng of a number text " & Err.Number & " " & Err.Description & " " & TypeName(r) : Err.Clear
r = "kept" : r = CCur("1.5") : out.Write "CCur of a number text " & Err.Number & " " & Err.Description & " " & TypeName(r) : Err.Clear
r = "kept" : r = CLng(" 12 ") : out.Write "CLng of a number text " & Err.Number & " " & TypeName(r) & " " & r : Err.Clear
For i = 1 To 2
  r = "kept" : r = CLng(t) + i : out.Write "loop CLng of a word in a sum " & Err.Number & " " & TypeName(r) : Err.Clear
  r = "kept" : r = CDbl(w) * i : out.Write "loop CDbl of digits then letters " & Err.Number & " " & TypeName(r) : Err.Clear
Next
Err.Clear
On Error GoTo 0
r = CLng(t)

'== expected
' why: a text that is not a number is refused by every conversion as an invalid argument (the target keeps its value), on every path; a number text converts.
' fast paths: same both ways
' err: number 5, description "Invalid argument"
' output: CLng of a word 5 Invalid argument String,CInt of a word 5 Invalid argument String,CLngLng of a word 5 Invalid argument String,CDbl of a word 5 Invalid argument String,CByte of a word 5 Invalid argument String,CBool of a word 13 Type mismatch String,CDate of a word 5 Invalid argument String,CLng of digits then letters 5 Invalid argument String,CDbl of the empty text 5 Invalid argument String,CLng of null 5 Invalid argument String,CSng of a number text 5 Invalid argument String,CCur of a number text 5 Invalid argument String,CLng of a number text 0 Long 12,loop CLng of a word in a sum 5 String,loop CDbl of digits then letters 5 String,loop CLng of a word in a sum 5 String,loop CDbl of digits then letters 5 String
