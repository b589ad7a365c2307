Function Letter(n)
Letter = Chr(n)
End Function
out.Write Letter(65)
out.Write Letter(-1)
out.Write "not reached"

'== expected
' why: The error of a built-in called inside a procedure names the line in the procedure.
' hr: failure
' output: A
' error: number 5, description "Invalid procedure call or argument", line 1, line text "Letter = Chr(n)"
