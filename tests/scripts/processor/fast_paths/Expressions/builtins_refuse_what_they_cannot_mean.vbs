Dim t, i, r, n, d
t = "abc"
d = #2024/03/11#
On Error Resume Next
For i = 1 To 2
n = -i
r = "kept"
r = "[" & Left(t, n) & "]"
out.Write "Left", Err.Number, r
Err.Clear
r = "kept"
r = "[" & Right(t, n) & "]"
out.Write "Right", Err.Number, r
Err.Clear
r = "kept"
r = "[" & Mid(t, i - 1) & "]"
out.Write "Mid", Err.Number, r
Err.Clear
r = "kept"
r = "[" & Mid(t, i, n) & "]"
out.Write "MidLen", Err.Number, r
Err.Clear
r = "kept"
r = InStr(i - 1, t, "a") + 1
out.Write "InStr", Err.Number, r
Err.Clear
r = "kept"
r = InStrRev(t, "a", i - 1) + 1
out.Write "InStrRev", Err.Number, r
Err.Clear
r = "kept"
r = Round(1234.5678, n) & "!"
out.Write "Round", Err.Number, r
Err.Clear
r = "kept"
r = Log(i - 1) & "!"
out.Write "Log", Err.Number, r
Err.Clear
r = "kept"
r = Asc(Left(t, i - 1)) & "!"
out.Write "Asc", Err.Number, r
Err.Clear
r = "kept"
r = String(3, Left(t, i - 1)) & "!"
out.Write "String", Err.Number, r
Err.Clear
r = "kept"
r = Space(n) & "!"
out.Write "Space", Err.Number, r
Err.Clear
r = "kept"
r = Weekday(d, 7 + i) & "!"
out.Write "Weekday", Err.Number, r
Err.Clear
Next
' The neighbours that work.
r = Left(t, 0) & "|" & Right(t, 5) & "|" & Mid(t, 3, 0) & "|" & Mid(t, 4) & "|" & InStr(4, t, "c") & "|" & InStrRev(t, "c", -1)
r = r & "|" & Round(1234.5678, 0) & "|" & Log(1) & "|" & Asc("A") & "|" & String(0, "x") & "|" & Weekday(d, 0) & Weekday(d, 7)
out.Write r

'== expected
' why: a built-in given a position, length, count or first day it cannot mean fails with error 5 and leaves the target as it was, the same with fast paths on and off; the values next to the refused ones still work.
' fast paths: same both ways
' output: "Left 5 kept,Right 5 kept,Mid 5 kept,MidLen 5 kept,InStr 5 kept,InStrRev 5 kept,Round 5 kept,Log 5 kept,Asc 5 kept,String 5 kept,Space 5 kept,Weekday 5 kept,Left 5 kept,Right 5 kept,Mid 0 [abc],MidLen 5 kept,InStr 0 2,InStrRev 0 2,Round 5 kept,Log 0 0!,Asc 0 97!,String 0 aaa!,Space 5 kept,Weekday 5 kept,|abc|||0|3|1235|0|65||23"
