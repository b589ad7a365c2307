Dim s, t, u, w, i, a(2)
w = String(300, "w")
For i = 0 To 2
' the first "&" makes the text, the rest of the chain appends to it
t = "<" & i & ">" & w & "|" & Mid(w, 1, i + 1) & "|" & i * 2.5 & vbLf
a(i) = "[" & i & "]" & "ab"
u = "(" & ("<" & w & ">" & i) & ")" & Null & True & Empty & "."
s = s & Len(t) & Right(t, 12) & a(i) & Len(u) & Right(u, 10)
Next
' a text made with room keeps growing in place, then past its room
t = "x" & 1
For i = 1 To 200
t = t & "yz"
Next
a(0) = a(0) & w & w
out.Write s, Len(t), Right(t, 3), Len(a(0)), Left(a(0), 6)

'== expected
' why: a chain's first "&" makes its text with room for what the rest appends (texts written in the program by their length, other values guessed); texts longer than that, kept texts appended to later, and bracketed chains inside a chain keep every character.
' fast paths: same both ways, fused, appends
' output: "308wwwwwww|w|0\n[0]ab310ww>0)True.311wwww|ww|2.5\n[1]ab310ww>1)True.310wwwww|www|5\n[2]ab310ww>2)True. 402 zyz 605 [0]abw"
