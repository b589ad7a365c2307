a = 2 <= 2 : b = 2 =< 1 : c = 3 >= 3 : d = 1 => 2
out.Write a, b, c, d
'== expected
' hr: S_OK
' output: True False True False
