' Each row: the case's name, then the result and its type, or the value the
' target kept ("kept") and the error number.
Dim t, f, r, i, w, d
t = True : f = False : w = CInt(4) : d = 2.5
On Error Resume Next
r = "kept" : r = True + True : out.Write "True + True: " & r & " " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "kept" : r = t + f : out.Write "True + False: " & r & " " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "kept" : r = 5 - True : out.Write "5 - True: " & r & " " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "kept" : r = f - t : out.Write "False - True: " & r & " " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "kept" : r = True * 3 : out.Write "True * 3: " & r & " " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "kept" : r = t * t : out.Write "True * True: " & r & " " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "kept" : r = t / 2 : out.Write "True / 2: " & r & " " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "kept" : r = 3 / f : out.Write "3 / False: " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = 7 \ t : out.Write "7 \ True: " & r & " " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "kept" : r = 7 Mod t : out.Write "7 Mod True: " & r & " " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "kept" : r = t Mod 2 : out.Write "True Mod 2: " & r & " " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "kept" : r = t ^ 2 : out.Write "True ^ 2: " & r & " " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "kept" : r = 2 ^ t : out.Write "2 ^ True: " & r & " " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "kept" : r = -t : out.Write "minus True: " & r & " " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "kept" : r = -False : out.Write "minus False: " & r & " " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "kept" : r = t + w : out.Write "True + Integer: " & r & " " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "kept" : r = d - t : out.Write "Double - True: " & r & " " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "kept" : r = t + "2" : out.Write "True + numeric text: " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = t + "abc" : out.Write "True + text: " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = (1 < 2) + (2 < 3) : out.Write "two comparisons added: " & r & "/" & Err.Number : Err.Clear
' The same operators in a loop body, where whole-number statements run in place.
r = 0
For i = 1 To 3
r = r + t
w = i * t
Next
out.Write "loop: " & r & " " & w & " " & TypeName(r)

'== expected
' why: a Boolean beside a number or another Boolean is -1 or 0 in + - * / \ Mod ^ and unary minus, whatever its place and the other operand's width, in a plain statement and in a loop body.
' fast paths: same both ways, fused
' output: "True + True: -2 Integer/0,True + False: -1 Integer/0,5 - True: 6 Integer/0,False - True: 1 Integer/0,True * 3: -3 Integer/0,True * True: 1 Integer/0,True / 2: -0.5 Double/0,3 / False: kept/11,7 \\ True: -7 Integer/0,7 Mod True: 0 Integer/0,True Mod 2: -1 Integer/0,True ^ 2: 1 Integer/0,2 ^ True: 0.5 Double/0,minus True: 1 Integer/0,minus False: 0 Integer/0,True + Integer: 3 Integer/0,Double - True: 3.5 Double/0,True + numeric text: 1/0,True + text: kept/13,two comparisons added: -2/0,loop: -3 -3 Integer"
