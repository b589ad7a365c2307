On Error Resume Next
Dim a(3), i, t, n
For i = 0 To 3 : a(i) = i * 10 : Next
t = ""
For i = 0 To 5
t = t & a(i) & ";"
Next
out.Write t & Err.Number
Err.Clear
n = 0
For i = 2 To 5
n = n + a(i)
Next
out.Write n & " " & Err.Number
'== expected
' why: in loops the fast paths run a round at a time or all at once, a round whose element is out of range raises error 9 as the statement does, and under On Error the loop goes on to its end
' hr: S_OK
' output: 0;10;20;30;9,50 9
' fast paths: same both ways
