Set re = New RegExp
re.Pattern = "3"
out.Write re.Replace(12345, 0) & "|" & re.Replace("nothing here", "x") & "|[" & re.Replace(Empty, "x") & "]|"
out.Write re.Test(123) & re.Test(Null) & "|"
r = re.Replace("a" & Chr(0) & "3b", "c")
out.Write Len(r) & Asc(Mid(r, 2, 1)) & Mid(r, 3)

'== expected
' why: numbers and Empty are read as their texts, Null as the empty text; NUL is an ordinary character in the text
' hr: S_OK
' errors: none
' output: 12045|nothing here|[]|TrueFalse|40cb
