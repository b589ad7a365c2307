Function T(pattern, text)
  Dim re : Set re = New RegExp
  re.Pattern = pattern
  If re.Test(text) Then T = "T" Else T = "F"
End Function
out.Write T("\bcat\b", "a cat!") & T("\bcat\b", "concat") & "|"
out.Write re_first("<.+?>", "<b>x</b>") & re_first("<.+>", "<b>x</b>") & "|"
out.Write T("foo(?=bar)", "foobar") & T("foo(?=bar)", "foobaz") & T("foo(?!bar)", "foobaz") & "|"
out.Write T("(\w)\1", "hello") & T("(\w)\1", "help") & T("\1(a)", "a") & "|"
out.Write T("\u0041\x42", "AB") & T("\x4", "x4") & T("\u12", "u12") & T("\v", Chr(11)) & "|"
out.Write T("^[\w-.]+$", "a-b.c") & T("^[\w-.]+$", "a b") & T("[.-\d]", "-") & "|"
out.Write T("[]", "x") & T("[^]", vbLf) & T("\d\s\w", "1 a") & T("^a{2,3}$", "aaaa") & T("x{a}", "x{a}") & "|"
out.Write T("\z\A\Q", "zAQ") & T("[[:alpha:]]", ":]") & T("\cJ", vbLf) & T("\c", "\c")
Function re_first(pattern, text)
  Dim re : Set re = New RegExp
  re.Pattern = pattern
  re_first = re.Execute(text)(0) & "/"
End Function

'== expected
' why: classic's language: \b, lazy quantifiers, lookahead, backreferences (one to a group not yet set matches nothing), \u and \x, \v, a hyphen beside \w, empty classes, braces that are no quantifier, and escapes classic does not know read as their letter
' hr: S_OK
' errors: none
' output: TF|<b>/<b>x</b>/|TFT|TFT|TTTT|TFT|FTTFT|TTTT
