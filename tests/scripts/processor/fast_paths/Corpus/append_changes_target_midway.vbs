Dim s
Function G()
s = s & "!"
G = "g"
End Function
Function H()
s = 5
H = "h"
End Function
s = "a"
s = s & G()
out.Write s
s = s & H()
out.Write s, TypeName(s)
s = "b"
s = s & G() & G()
out.Write s

'== expected
' fast paths: same both ways, appends
