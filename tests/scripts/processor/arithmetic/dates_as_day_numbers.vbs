' Each row: the case's name, then the result and its type, or the value the
' target kept ("kept") and the error number.
Dim r, d, noon, evening
d = #2024-03-15#
noon = #2024-03-15 12:00:00#
evening = #2024-03-16 12:00:00#
On Error Resume Next
r = "kept" : r = CDbl(#2024-03-15 06:00:00#) : out.Write "CDbl with a time: " & r & " " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "kept" : r = CDbl(d) : out.Write "CDbl at midnight: " & r & " " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "kept" : r = CDbl(#06:00:00#) : out.Write "CDbl of a time alone: " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = CDbl(#1899-12-30#) : out.Write "CDbl of day 0: " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = CLng(d) : out.Write "CLng: " & r & " " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "kept" : r = CLng(#2024-03-15 18:00:00#) : out.Write "CLng rounds up past noon: " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = CLng(noon) : out.Write "CLng of noon to even (down): " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = CLng(evening) : out.Write "CLng of noon to even (up): " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = CLngLng(#2024-03-15 06:00:00#) : out.Write "CLngLng: " & r & " " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "kept" : r = CInt(#1900-01-01#) : out.Write "CInt of an early date: " & r & " " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "kept" : r = CInt(d) : out.Write "CInt past its range: " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = CByte(#1900-01-01#) : out.Write "CByte of an early date: " & r & " " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "kept" : r = CByte(d) : out.Write "CByte past its range: " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = CDbl(d) - CDbl(#2024-03-01#) : out.Write "days between: " & r & "/" & Err.Number : Err.Clear
' Dates stay outside the operators: DateAdd moves them.
r = "kept" : r = d + 1 : out.Write "date + 1: " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = d - d : out.Write "date - date: " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = d * 2 : out.Write "date * 2: " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = d / 2 : out.Write "date / 2: " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = d \ 2 : out.Write "date \ 2: " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = d Mod 2 : out.Write "date Mod 2: " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = d ^ 2 : out.Write "date ^ 2: " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = -d : out.Write "minus date: " & r & "/" & Err.Number : Err.Clear

'== expected
' why: CDbl, CLng, CLngLng, CInt and CByte of a date give its day number, the time its fraction; the whole-number ones round half to even and keep their ranges; the arithmetic operators refuse a date as a type mismatch.
' fast paths: same both ways
' output: "CDbl with a time: 45366.25 Double/0,CDbl at midnight: 45366 Double/0,CDbl of a time alone: 0.25/0,CDbl of day 0: 0/0,CLng: 45366 Long/0,CLng rounds up past noon: 45367/0,CLng of noon to even (down): 45366/0,CLng of noon to even (up): 45368/0,CLngLng: 45366 Long/0,CInt of an early date: 2 Integer/0,CInt past its range: kept/6,CByte of an early date: 2 Byte/0,CByte past its range: kept/6,days between: 14/0,date + 1: kept/13,date - date: kept/13,date * 2: kept/13,date / 2: kept/13,date \\ 2: kept/13,date Mod 2: kept/13,date ^ 2: kept/13,minus date: kept/13"
