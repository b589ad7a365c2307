Dim s, i
Function Halt(n)
If n = 3 Then out.Stop
Halt = n
End Function
s = "start"
For i = 1 To 5
s = s & "<" & Halt(i) & ">"
Next
out.Write "not reached"

'== expected
' why: a run stopped in the middle of a chain, with V's text held, ends as the words end it and releases the held text.
' fast paths: same both ways, appends
