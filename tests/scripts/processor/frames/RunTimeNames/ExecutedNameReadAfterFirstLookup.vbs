Function Peek()
 Peek = IsEmpty(z) & z
End Function
For i = 1 To 4
 If i = 2 Then Execute "z = 9"
 If i = 3 Then ExecuteGlobal "z = z + 1"
 out.Write Peek()
Next

'== expected
' output: True,False9,False10,False10
' fast paths: same both ways
' why: a function that read a name before Execute made it (its own Empty then) finds the page variable from the call after, and again after ExecuteGlobal changed it
