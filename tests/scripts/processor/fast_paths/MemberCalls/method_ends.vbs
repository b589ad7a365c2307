Class Item
Public Name
Public Function ByName()
ByName = "n" & Name
End Function
Public Function ByReturn()
Dim local
local = "r" & Name
Return local
End Function
Public Function ReturnInLoop(n)
Dim i
For i = 1 To 4
If i = n Then Return "l" & i
Next
ReturnInLoop = "none"
End Function
Public Function ByExit(n)
ByExit = "e"
If n > 0 Then Exit Function
ByExit = "not exited"
End Function
Public Function Down(n)
If n = 0 Then Return Name
Return Me.Down(n - 1) & n
End Function
Public Function Resumes()
On Error Resume Next
Resumes = "a"
Resumes = Resumes & (1 / 0)
Resumes = Resumes & Err.Number
End Function
Public Function Fails()
Fails = "f"
Fails = Fails & (1 / 0)
End Function
Sub Touch()
Name = Name & "t"
End Sub
End Class
Dim o, s
Set o = New Item
o.Name = "x"
s = o.ByName() & "|" & o.ByReturn() & "|" & o.ReturnInLoop(3) & "|" & o.ReturnInLoop(9) & "|" & o.ByExit(1) & "|" & o.ByExit(0)
out.Write s
s = "<" & o.Down(3) & ">"
out.Write s
s = o.Resumes() & "|" & Err.Number
out.Write s
s = "[" & o.Touch() & "]" & o.Name
out.Write s
On Error Resume Next
s = "y" & o.Fails() & "z"
out.Write Err.Number, s
Err.Clear
s = o.ByReturn() & o.Down(1)
out.Write Err.Number, s
On Error Goto 0
s = o.ByName() & o.Fails()
out.Write "not reached"

'== expected
' why: A script object's method called inside an expression ends as the words end it, whichever way it ends: its result by name, Return of a local or inside a loop, Exit Function, a Sub's Empty, recursion through Me, an error resumed inside it or failing it, each leaving the caller's frame and Err as they were.
' fast paths: same both ways, members
' output: "nx|rx|l3|none|e|not exited,<x123>,a11|11,[]xt,11 []xt,0 rxtxt1"
' err: number 11, scode 520, line 35
