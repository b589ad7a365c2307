Sub Show()
  out.Write #2024-02-30#
End Sub
Show

'== expected
' why: the 30th of February is refused, not carried into March, inside a procedure too.
' hr: not S_OK
' output: ""
' error: description "parse error: invalid date literal #2024-02-30#", line 1
