Dim a
Do
Exit Do
Do While a
Loop
a = 1
If a Then a = 2

'== expected
' why: Skipped blocks: the skip modes jump between the words they react to.
' fast paths: same both ways, skips
