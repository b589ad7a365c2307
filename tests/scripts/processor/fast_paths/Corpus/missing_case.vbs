Dim a
a = 7
Select Case a
Case 1
a = 2
If a Then a = 3

'== expected
' fast paths: same both ways, fused, skips
