Set re = New RegExp
re.Pattern = "(a+)+$"
On Error Resume Next
found = re.Test(String(40, "a") & "!")
out.Write "[" & found & "] " & Err.Number & " " & Err.Description & "|"
Err.Clear
re.Pattern = "^(\w+\s?)*$"
found = re.Test("An input that is long enough to make this pattern backtrack for ever!")
out.Write Err.Number & "|" & re.Test("short one")

'== expected
' why: a search past its limit of steps is error 5017 "Regular expression too complex" at once, not a worker lost for ever; the next search works
' hr: S_OK
' errors: none
' output: [] 5017 Regular expression too complex|5017|True
