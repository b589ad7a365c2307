Dim log
Sub Note(s)
log = log & s & ";"
End Sub
' A handler at each level.
Sub BotA()
On Error Resume Next
Note "bot"
x = 1 / 0
Note "bot " & Err.Number
End Sub
Sub MidA()
On Error Resume Next
Note "mid"
BotA
Note "mid " & Err.Number
End Sub
Sub TopA()
On Error Resume Next
Note "top"
MidA
Note "top " & Err.Number
End Sub
' A handler at the top only.
Function BotB()
BotB = "set"
Note "bot"
BotB = 1 / 0
Note "bot after"
End Function
Function MidB()
MidB = "mid"
Note "mid"
MidB = BotB()
Note "mid after"
End Function
Sub TopB()
Dim r
On Error Resume Next
Note "top"
r = "kept"
r = MidB()
Note "top " & Err.Number & " " & r
Note "top next " & MidB() & Err.Number
Note "top last " & Err.Number
End Sub
' A handler in the middle only.
Sub BotC()
Note "bot"
Err.Raise vbObjectError + 7, "deep", "raised at the bottom"
Note "bot after"
End Sub
Sub MidC(leave)
On Error Resume Next
Note "mid"
BotC
Note "mid " & (Err.Number - vbObjectError) & " " & Err.Source & " " & Err.Description
If leave Then Exit Sub
Note "mid end"
End Sub
Sub TopC(leave)
Note "top"
MidC leave
Note "top " & Err.Number
End Sub
Class Worker
Function Run()
Run = "r"
Run = Me.Fail()
End Function
Function Fail()
Fail = CLng("x")
End Function
End Class
log = "" : TopA : out.Write "each: " & log & " page " & Err.Number
log = "" : TopB : out.Write "top: " & log & " page " & Err.Number
log = "" : TopC False : out.Write "middle: " & log & " page " & Err.Number
log = "" : TopC True : out.Write "middle exit: " & log & " page " & Err.Number
On Error Resume Next
Set w = New Worker
y = "y"
y = w.Run()
out.Write "method: " & y & " " & Err.Number
TopC False
out.Write "page after: " & Err.Number
'== expected
' why: an error three calls deep goes on at the next statement of the nearest level with On Error Resume Next: the levels without one stop at once (their statements after it, and the statements that called them, do not run, and targets keep their values); the number, source and description reach every level after it; the end of a procedure keeps Err, Exit Sub clears it.
' hr: S_OK
' output: each: top;mid;bot;bot 11;mid 11;top 11; page 11,top: top;mid;bot;top 11 kept;mid;bot;top last 11; page 11,middle: top;mid;bot;mid 7 deep raised at the bottom;mid end;top -2147221497; page -2147221497,middle exit: top;mid;bot;mid 7 deep raised at the bottom;top 0; page 0,method: y 13,page after: -2147221497
' fast paths: same both ways, fused, direct
