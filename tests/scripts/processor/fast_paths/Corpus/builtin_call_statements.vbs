Class Box
Public v
Sub Class_Terminate()
out.Write "bye"
End Sub
End Class
Sub Upper(ByRef t, n)
t = UCase(t)
n = Len(t)
End Sub
Dim s, n, i, t, c, b, word
t = "Item <7> & co"
For i = 1 To 12
s = Mid(t, i, 3)
n = Len(s)
c = Chr(i + 64)
word = Replace(t, "&", c)
Next
out.Write s, n, c, word
word = "abc"
Upper word, n
out.Write word, n
Set b = New Box
b = Len(t)
out.Write b
loose = InStr(t, "co")
out.Write loose
On Error Resume Next
For i = 1 To 4
c = Chr(i * 100)
out.Write Err.Number, c
Err.Clear
Next
For i = 1 To 6
c = Chr(i * 60)
n = Len(c)
Next
out.Write Err.Number, Asc(c), n, i
Err.Clear
n = 7
n = Sqr(-1)
out.Write Err.Number, n
_DUMP_
On Error GoTo 0
n = Left(t, "two")
out.Write n
n = Chr(-1)
out.Write "not reached"

'== expected
' why: Assignments of a built-in's result run as one step; a failing one hands over to On Error, _DUMP_ and the run's end as the entries do.
' fast paths: same both ways, fused, builtins
' output: co 2 L Item <7> L co,ABC 3,bye,13,12,0 d,0 ?,5 ?,5 ?,5 240 1 7,5 7,
' err: number 5, description "Invalid procedure call or argument", line 47
