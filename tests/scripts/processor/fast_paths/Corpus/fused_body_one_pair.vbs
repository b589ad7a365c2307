Dim i, s, d, m, n, t, k
s = 0 : d = 1000 : m = 1 : n = 0 : t = "text"
For i = 1 To 100000 : s = s + i : Next
For i = 1 To 10 : d = d - i : Next
For i = 1 To 20 : m = m * 3 : Next
For i = 10 To 1 Step -1 : n = n - i : Next
' the target is the loop's own variable
For k = 1 To 10 : k = k + 1 : Next
' a text first: that round takes the statement's own way, the next ones the quick one
For i = 1 To 3 : t = i * 2 : Next
out.Write s, d, m, n, k, t, i

'== expected
' why: a For body of one "X = a op b" runs its rounds with the statement's slots and operator fixed; the loop variable as its target, a target that is not a whole number at first, and a negative step end as statement by statement.
' fast paths: same both ways, fused
' output: "5000050000 945 3486784401 -55 11 6 4"
