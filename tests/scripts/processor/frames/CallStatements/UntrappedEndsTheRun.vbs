out.Write "before"
NoSuchSub 1
out.Write "after"
'== expected
' why: without On Error a call of a name nothing declares ends the run at its line
' output: before
' err: number 500, description "Variable is undefined", line 2
