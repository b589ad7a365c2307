Function T(pattern)
  Dim re : Set re = New RegExp
  re.Pattern = pattern
  On Error Resume Next
  re.Test "ab"
  T = Err.Number & ","
End Function
out.Write T("(?<=a)b") & T("(?<!a)b") & T("(?i)AB") & T("(?<n>a)") & T("(?P<n>a)") & T("(?>a)")
out.Write T("a++") & T("a*+") & T("a{2}+") & T("(*UTF)a") & T("(?#note)a") & T("a(?R)?")
out.Write "|" & T("(?:a)b") & T("a+?b") & T("a{1,2}?b")

'== expected
' why: what PCRE2 reads but classic's language does not have (lookbehind, inline options, named and atomic groups, possessive quantifiers, verbs, comments, recursion) is a syntax error, as in classic
' hr: S_OK
' errors: none
' output: 5017,5017,5017,5017,5017,5017,5017,5017,5017,5017,5017,5017,|0,0,0,
