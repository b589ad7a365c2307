Set re = New RegExp
re.Pattern = "(\d+)-(\d+)"
re.Global = True
out.Write re.Replace("1-2 and 30-40", "$2-$1") & "|"
re.Global = False
s = "ab 12-34 cd"
out.Write re.Replace(s, "<$&>") & "|" & re.Replace(s, "[$`]") & "|" & re.Replace(s, "[$']") & "|"
out.Write re.Replace(s, "$$1 $0 $3 $99 $") & "|" & re.Replace(s, "$12 $01 $20") & "|"
re.Pattern = "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)"
out.Write re.Replace("abcdefghijk", "$11$10$1$011")

'== expected
' why: $n, $nn, $&, $`, $' and $$; a $n past the groups stays as written, $nn past them is $n and a digit
' hr: S_OK
' errors: none
' output: 2-1 and 40-30|ab <12-34> cd|ab [ab ] cd|ab [ cd] cd|ab $1 $0 $3 $99 $ cd|ab 122 12 340 cd|kjaa1
