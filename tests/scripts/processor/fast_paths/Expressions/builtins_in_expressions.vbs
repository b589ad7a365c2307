Dim t, i, r, p, w
t = "  Item <7> & co  "
For i = 1 To 3
p = i * 1.25
r = "<li>" & UCase(Trim(t)) & ": " & FormatNumber(p, 2) & "</li>" & vbLf
w = Len(t) + InStr(t, "co") * 2 & "," & Left(LCase(t), 6) & Right(t, 4) & Mid(t, i + 2, 4)
w = w & "," & Replace(t, " ", "_") & CStr(i * 0.5) & CLng(p) + 1
Next
out.Write r, w
r = FormatNumber(1234567.891, 2) & " " & Hex(255) & Chr(65 + i) & Abs(-i) & Sgn(-p)
out.Write r

'== expected
' why: Pure built-ins, nested, with computed arguments, give the values and counts the direct calls give.
' fast paths: same both ways, fused, builtins
' output: "<li>ITEM <7> & CO: 3.75</li>\n 45,  itemco  em <,__Item_<7>_&_co__1.55,1234567.89 FFE4-1"
