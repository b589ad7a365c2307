' Each row: the case's name, then the result and its type, or the value the
' target kept ("kept") and the error number.
Dim r, huge, top
huge = "99999999999999999999"
top = "9223372036854775807"
On Error Resume Next
r = "kept" : r = "99999999999999999999" + 0 : out.Write "text + 0: " & r & " " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "kept" : r = 0 + huge : out.Write "0 + text: " & r & " " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "kept" : r = huge + True : out.Write "text + True: " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = "-99999999999999999999" + 1 : out.Write "negative text + 1: " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = huge - 1 : out.Write "text - 1: " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = huge * 2 : out.Write "text * 2: " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = huge / 10 : out.Write "text / 10: " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = huge ^ 2 : out.Write "text ^ 2: " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = -huge : out.Write "minus text: " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = "9223372036854775808" + 0 : out.Write "one past the top + 0: " & r & " " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "kept" : r = top + 0 : out.Write "the top + 0: " & r & " " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "kept" : r = top + 1 : out.Write "the top + 1: " & r & " " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "kept" : r = CDbl(huge) : out.Write "CDbl: " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = IsNumeric(huge) : out.Write "IsNumeric: " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = huge \ 3 : out.Write "text \ 3: " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = CLngLng(huge) : out.Write "CLngLng: " & r & "/" & Err.Number : Err.Clear

'== expected
' why: a number text beyond 64 bits reads as the double it writes wherever an operator reads a text as a number, on either side and beside a Boolean; only what needs a whole number (\, CLngLng) finds it too large.
' fast paths: same both ways
' output: "text + 0: 1E+20 Double/0,0 + text: 1E+20 Double/0,text + True: 1E+20/0,negative text + 1: -1E+20/0,text - 1: 1E+20/0,text * 2: 2E+20/0,text / 10: 1E+19/0,text ^ 2: 1E+40/0,minus text: -1E+20/0,one past the top + 0: 9.22337203685478E+18 Double/0,the top + 0: 9223372036854775807 Double/0,the top + 1: 9.22337203685478E+18 Double/0,CDbl: 1E+20/0,IsNumeric: True/0,text \\ 3: kept/6,CLngLng: kept/6"
