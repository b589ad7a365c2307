n = Null
a = Null = Null : b = Null <> Null : c = n = 1 : d = "" < n
out.Write TypeName(a), TypeName(b), TypeName(c), TypeName(d)
'== expected
' why: A comparison with Null on either side is Null, Null itself included.
' hr: S_OK
' output: Null Null Null Null
