a = True And False : b = True Or False : c = True Xor True
out.Write a, b, c
'== expected
' hr: S_OK
' output: False True False
