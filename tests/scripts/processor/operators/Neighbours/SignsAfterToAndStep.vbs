s = ""
For i = 3 To -1 Step -2
s = s & i & ";"
Next
out.Write s
n = 4
For i = n - 1 To n - 3 Step - 1
s = s & i
Next
out.Write s
out.Write 3 - -1
out.Write 2 * -3
'== expected
' why: A "-" right after "to" or "step" negates what follows; after an operand it subtracts.
' hr: S_OK
' output: 3;1;-1;,3;1;-1;321,4,-6
' fast paths: same both ways
