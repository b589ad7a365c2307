n = Chr(0)
a = ("a" & n & "b" = "a" & n & "c") : b = ("a" & n & "b" < "a" & n & "c") : c = ("a" & n = "a")
d = ("a" & n > "a") : e = (n & "x" = n & "x") : f = (n < "")
out.Write a, b, c, d, e, f
'== expected
' why: A comparison reads each text to its length: characters after a NUL count, and a NUL is a character of its own.
' hr: S_OK
' output: False True False True True False
' fast paths: same both ways
