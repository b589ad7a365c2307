Dim a
Do
Exit Do
Do While a
Loop
a = 1
If a Then a = 2

'== expected
' fast paths: same both ways, skips
