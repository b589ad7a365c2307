Set re = CreateObject("VBScript.RegExp")
out.Write "[" & re.Pattern & "]" & re.IgnoreCase & re.Global & re.Multiline
re.Pattern = 123 : re.IgnoreCase = 1 : re.Global = True : re.Multiline = "True"
out.Write "|" & re.Pattern & re.IgnoreCase & re.Global & re.Multiline & TypeName(re.Pattern)
re.Global = False : re.Multiline = 0
out.Write "|" & re.Global & re.Multiline
Set other = New RegExp
out.Write "|" & other.Global & (re Is other)

'== expected
' why: CreateObject and New make objects of their own with classic's defaults; flags take any value a condition takes
' hr: S_OK
' errors: none
' output: []FalseFalseFalse|123TrueTrueTrueString|FalseFalse|FalseFalse
