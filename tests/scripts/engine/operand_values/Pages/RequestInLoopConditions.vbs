i = 0
Do While Req("yes")
i = i + 1
If i = 3 Then Exit Do
Loop
j = 0
Do
j = j + 1
Loop Until Req("yes")
k = 0
Do Until Req("yes")
k = k + 1
Loop
m = 0
While Req("none")
m = m + 1
Wend
Do
m = m + 1
Loop While Req("none")
n = 0
Do While n < Req("n") + 0
n = n + 1
Loop
out.Write i & j & k & m & n

'== expected
' why: A number and a text compare by type unless a number is written in the program: a loop bound comes from a literal or from arithmetic.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: 31013
