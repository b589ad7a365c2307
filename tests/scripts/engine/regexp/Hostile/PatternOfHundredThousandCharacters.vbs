Set re = New RegExp
re.Pattern = String(100000, "a")
out.Write Len(re.Pattern) & re.Test("a") & re.Test(String(100001, "a")) & "|"
re.Pattern = Replace(Space(20000), " ", "[a-z]")
out.Write re.Test(String(20000, "q")) & "|"
Dim words(9999)
For i = 0 To 9999 : words(i) = "items" & (i * 7919 Mod 100000) : Next
re.Pattern = "\b(" & Join(words, "|") & ")\b"
out.Write Len(re.Pattern) & re.Test("a items82081 b") & re.Execute("x items7919 y")(0).SubMatches(0) & re.Test("items99990") & "|"
On Error Resume Next
re.Pattern = String(100000, "(")
found = re.Test("a")
out.Write "[" & found & "]" & Err.Number & "|"
Err.Clear
re.Pattern = String(1100000, "a")
found = re.Test("a")
out.Write Err.Number & " " & Err.Description

'== expected
' why: a pattern of 100,000 characters (a long literal, a row of classes, 10,000 words) compiles and matches as any pattern does, or is a syntax error at once; past a million characters it is too complex
' hr: S_OK
' errors: none
' output: 100000FalseTrue|True|108888Trueitems7919False|[]5017|5017 Regular expression too complex
