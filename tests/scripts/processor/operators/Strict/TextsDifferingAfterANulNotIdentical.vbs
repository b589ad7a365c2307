a = "a" & Chr(0) & "b" : b = "a" & Chr(0) & "c" : e = "a" & Chr(0) & "b"
c = a === b : d = a !== b : f = a === e : g = a === "a"
out.Write c, d, f, g
'== expected
' why: Identity reads each text to its length: texts that differ only after a NUL are not identical.
' hr: S_OK
' output: False True True False
