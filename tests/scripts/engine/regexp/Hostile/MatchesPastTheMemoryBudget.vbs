s = String(300000, "a")
Set re = New RegExp
re.Pattern = "a"
re.Global = True
On Error Resume Next
Set ms = re.Execute(s)
out.Write Err.Number & " " & Err.Description & " " & IsEmpty(ms) & "|"
Err.Clear
Set ms = re.Execute(Left(s, 1000))
out.Write Err.Number & " " & ms.Count

'== expected
' why: the spans of the matches count against the run's memory budget: past it Execute is error 7, which On Error traps, and what it took is given back
' memory budget: 2000000
' hr: S_OK
' errors: none
' output: 7 Out of memory True|0 1000
