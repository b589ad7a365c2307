out.Write "a"
s = String(2000000, "q")
out.Write "b"

'== expected
' why: without On Error the refused statement ends the run with error 7 at its line
' memory budget: 4194304
' hr: failure
' err: number 7, description "Out of memory", line 2
' output: a
