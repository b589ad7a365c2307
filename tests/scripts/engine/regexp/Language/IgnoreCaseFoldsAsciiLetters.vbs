Set re = New RegExp
re.IgnoreCase = True
re.Pattern = "straße"
out.Write re.Test("STRAßE") & re.Test("Straße")
re.Pattern = ChrW(233)
out.Write re.Test(ChrW(201)) & "|"
re.Pattern = "[a-z]+"
out.Write re.Execute("ABC def")(0)

'== expected
' why: IgnoreCase folds the ASCII letters only (é and É stay apart), as every other case-insensitive comparison of the system
' hr: S_OK
' errors: none
' output: TrueTrueFalse|ABC
