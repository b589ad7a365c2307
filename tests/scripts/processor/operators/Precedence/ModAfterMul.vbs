x = 2 * 7 mod 4
out.Write x
'== expected
' hr: S_OK
' output: 2
