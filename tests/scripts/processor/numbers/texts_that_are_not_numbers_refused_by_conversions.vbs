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
' why: a text that is not a number is refused by every conversion as a type mismatch (the target keeps its value), on every path; a number text converts (CSng and CCur, which the layer lacks, refuse it as an invalid argument).
' fast paths: same both ways
' err: number 13, description "Type mismatch"
' output: CLng of a word 13 Type mismatch String,CInt of a word 13 Type mismatch String,CLngLng of a word 13 Type mismatch String,CDbl of a word 13 Type mismatch String,CByte of a word 13 Type mismatch String,CBool of a word 13 Type mismatch String,CDate of a word 13 Type mismatch String,CLng of digits then letters 13 Type mismatch String,CDbl of the empty text 13 Type mismatch String,CLng of null 94 Invalid use of Null String,CSng of a number text 5 Invalid procedure call or argument String,CCur of a number text 5 Invalid procedure call or argument String,CLng of a number text 0 Long 12,loop CLng of a word in a sum 13 String,loop CDbl of digits then letters 13 String,loop CLng of a word in a sum 13 String,loop CDbl of digits then letters 13 String
