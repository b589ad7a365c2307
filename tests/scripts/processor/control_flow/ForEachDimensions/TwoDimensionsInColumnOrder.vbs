Dim g(2, 1)
g(0, 0) = "a" : g(1, 0) = "b" : g(2, 0) = "c" : g(0, 1) = "d" : g(1, 1) = "e" : g(2, 1) = "f"
s = ""
For Each x In g
s = s & x
Next
out.Write s
'== expected
' why: For Each walks every element of a two-dimensional array, the first subscript varying fastest
' hr: S_OK
' output: abcdef
' fast paths: same both ways
