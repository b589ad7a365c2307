Dim s
Function Peek()
Dim k
k = Len(s)
_DUMP_
Peek = k
End Function
s = "start"
s = s & "<" & out.Run("Peek") & ">" & out.Item(4)
out.Write s

'== expected
' why: the stack a script run inside a member call sees in the middle of a computed chain is the one the entries leave.
' fast paths: same both ways, appends, members
' output: "start<5>40"
