Dim a(1, 2)
n = 0
For Each v In a
n = n + 1
Next
out.Write n
'== expected
' why: every element of a two-dimensional array is walked (their order: the column-order table of For Each)
' hr: S_OK
' output: 6
