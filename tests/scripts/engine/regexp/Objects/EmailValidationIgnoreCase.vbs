Set re = New RegExp
re.Pattern = "^[\w.+-]+@[\w-]+\.[\w.]+$"
re.IgnoreCase = True
out.Write re.Test("A.b@x.org") & re.Test("a b@x.org") & re.Test("ann@x")
re.Pattern = "^abc$"
out.Write "|" & re.Test("ABC")
re.IgnoreCase = False
out.Write re.Test("ABC") & re.Test("abc")

'== expected
' why: the e-mail check classic contact forms make; IgnoreCase takes effect on the next search
' hr: S_OK
' errors: none
' output: TrueFalseFalse|TrueFalseTrue
