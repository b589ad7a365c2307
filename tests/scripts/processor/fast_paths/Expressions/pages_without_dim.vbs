n = "a"
For i = 1 To 3
n = n & "<" & i * 2 & ">"
m = Len(n) + i / 2
Next
out.Write n, m
Execute "q = 1"
q = q & n
out.Write q

'== expected
' why: Names created at run time are computed in place once they exist.
' fast paths: same both ways, fused
' output: a<2><4><6> 11.5,1a<2><4><6>
