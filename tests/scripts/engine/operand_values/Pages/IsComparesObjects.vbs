Set a = Req("id")
Set b = a
If a Is b Then out.Write "same"
out.Write "|" & IsObject(a)

'== expected
' why: Is and Set take the objects themselves.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: same|True
