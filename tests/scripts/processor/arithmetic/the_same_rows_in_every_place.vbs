' The same rows computed at page level, in a loop, in a procedure's locals,
' in a class method over its members, in Execute text and in Eval: each
' place writes "result type/error" per row, the target "k" when it failed.
Class Sums
Public e, t, big, txt, huge, d
Function Rows()
Dim r, s
On Error Resume Next
r = "k" : r = e + "007" : s = s & r & " " & TypeName(r) & "/" & Err.Number & ";" : Err.Clear
r = "k" : r = t + t : s = s & r & "/" & Err.Number & ";" : Err.Clear
r = "k" : r = 5 - t : s = s & r & "/" & Err.Number & ";" : Err.Clear
r = "k" : r = big * 10 : s = s & r & "/" & Err.Number & ";" : Err.Clear
r = "k" : r = txt * 2 : s = s & r & "/" & Err.Number & ";" : Err.Clear
r = "k" : r = huge + 0 : s = s & r & "/" & Err.Number & ";" : Err.Clear
r = "k" : r = CLng(d) : s = s & r & "/" & Err.Number & ";" : Err.Clear
Rows = s
End Function
End Class
Function Rows()
Dim r, s, e, t, big, txt, huge, d
t = True : big = 1E+308 : txt = "abc" : huge = "99999999999999999999" : d = #2024-03-15#
On Error Resume Next
r = "k" : r = e + "007" : s = s & r & " " & TypeName(r) & "/" & Err.Number & ";" : Err.Clear
r = "k" : r = t + t : s = s & r & "/" & Err.Number & ";" : Err.Clear
r = "k" : r = 5 - t : s = s & r & "/" & Err.Number & ";" : Err.Clear
r = "k" : r = big * 10 : s = s & r & "/" & Err.Number & ";" : Err.Clear
r = "k" : r = txt * 2 : s = s & r & "/" & Err.Number & ";" : Err.Clear
r = "k" : r = huge + 0 : s = s & r & "/" & Err.Number & ";" : Err.Clear
r = "k" : r = CLng(d) : s = s & r & "/" & Err.Number & ";" : Err.Clear
Rows = s
End Function
Dim r, s, e, t, big, txt, huge, d, i, o
t = True : big = 1E+308 : txt = "abc" : huge = "99999999999999999999" : d = #2024-03-15#
On Error Resume Next
r = "k" : r = e + "007" : s = s & r & " " & TypeName(r) & "/" & Err.Number & ";" : Err.Clear
r = "k" : r = t + t : s = s & r & "/" & Err.Number & ";" : Err.Clear
r = "k" : r = 5 - t : s = s & r & "/" & Err.Number & ";" : Err.Clear
r = "k" : r = big * 10 : s = s & r & "/" & Err.Number & ";" : Err.Clear
r = "k" : r = txt * 2 : s = s & r & "/" & Err.Number & ";" : Err.Clear
r = "k" : r = huge + 0 : s = s & r & "/" & Err.Number & ";" : Err.Clear
r = "k" : r = CLng(d) : s = s & r & "/" & Err.Number & ";" : Err.Clear
out.Write "page " & s
For i = 1 To 2
s = ""
r = "k" : r = e + "007" : s = s & r & " " & TypeName(r) & "/" & Err.Number & ";" : Err.Clear
r = "k" : r = t + t : s = s & r & "/" & Err.Number & ";" : Err.Clear
r = "k" : r = 5 - t : s = s & r & "/" & Err.Number & ";" : Err.Clear
r = "k" : r = big * 10 : s = s & r & "/" & Err.Number & ";" : Err.Clear
r = "k" : r = txt * 2 : s = s & r & "/" & Err.Number & ";" : Err.Clear
r = "k" : r = huge + 0 : s = s & r & "/" & Err.Number & ";" : Err.Clear
r = "k" : r = CLng(d) : s = s & r & "/" & Err.Number & ";" : Err.Clear
out.Write "loop " & s
Next
out.Write "procedure " & Rows()
Set o = New Sums
o.t = True : o.big = 1E+308 : o.txt = "abc" : o.huge = "99999999999999999999" : o.d = #2024-03-15#
out.Write "method " & o.Rows()
s = ""
Execute "r = ""k"" : r = e + ""007"" : s = s & r & "" "" & TypeName(r) & ""/"" & Err.Number & "";"" : Err.Clear"
Execute "r = ""k"" : r = t + t : s = s & r & ""/"" & Err.Number & "";"""
Execute "r = ""k"" : r = 5 - t : s = s & r & ""/"" & Err.Number & "";"""
Execute "r = ""k"" : r = big * 10" : s = s & r & "/" & Err.Number & ";" : Err.Clear
Execute "r = ""k"" : r = txt * 2" : s = s & r & "/" & Err.Number & ";" : Err.Clear
Execute "r = ""k"" : r = huge + 0 : s = s & r & ""/"" & Err.Number & "";"""
Execute "r = ""k"" : r = CLng(d) : s = s & r & ""/"" & Err.Number & "";"""
out.Write "Execute " & s
s = ""
r = "k" : r = Eval("e + ""007""") : s = s & r & " " & TypeName(r) & "/" & Err.Number & ";" : Err.Clear
r = "k" : r = Eval("t + t") : s = s & r & "/" & Err.Number & ";" : Err.Clear
r = "k" : r = Eval("5 - t") : s = s & r & "/" & Err.Number & ";" : Err.Clear
r = "k" : r = Eval("big * 10") : s = s & r & "/" & Err.Number & ";" : Err.Clear
r = "k" : r = Eval("txt * 2") : s = s & r & "/" & Err.Number & ";" : Err.Clear
r = "k" : r = Eval("huge + 0") : s = s & r & "/" & Err.Number & ";" : Err.Clear
r = "k" : r = Eval("CLng(d)") : s = s & r & "/" & Err.Number & ";" : Err.Clear
out.Write "Eval " & s

'== expected
' why: Empty beside a text, Booleans as -1, an overflowing product, a text that is no number, a number text past 64 bits and a date's day number give the same in every place a statement runs, whatever way its operands are found.
' fast paths: same both ways, fused
' output: "page 007 String/0;-2/0;6/0;k/6;k/13;1E+20/0;45366/0;,loop 007 String/0;-2/0;6/0;k/6;k/13;1E+20/0;45366/0;,loop 007 String/0;-2/0;6/0;k/6;k/13;1E+20/0;45366/0;,procedure 007 String/0;-2/0;6/0;k/6;k/13;1E+20/0;45366/0;,method 007 String/0;-2/0;6/0;k/6;k/13;1E+20/0;45366/0;,Execute 007 String/0;-2/0;6/0;k/6;k/13;1E+20/0;45366/0;,Eval 007 String/0;-2/0;6/0;k/6;k/13;1E+20/0;45366/0;"
