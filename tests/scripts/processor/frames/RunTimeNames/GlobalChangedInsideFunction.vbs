g = 1
Function Bump(k)
 g = g + k
 Bump = g
End Function
For i = 1 To 3
 x = Bump(i)
 g = g * 10
Next
out.Write x, g

'== expected
' output: 223 2230
' fast paths: same both ways
' why: a page variable made without Dim, read and assigned inside a function between assignments of the page itself, is the same variable every time
