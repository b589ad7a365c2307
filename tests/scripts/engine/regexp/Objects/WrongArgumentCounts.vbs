On Error Resume Next
Set re = New RegExp
re.Pattern = "a"
x = re.Test()
out.Write Err.Number & "|"
Err.Clear
x = re.Replace("abc")
out.Write Err.Number & "|"
Err.Clear
x = re.Execute("a", "b")
out.Write Err.Number & "|"
Err.Clear
x = re.Pattern("a")
out.Write Err.Number & "|"
Err.Clear
x = re.Nope
out.Write Err.Number

'== expected
' why: each method takes its own count of arguments, and an unknown member is no member
' hr: S_OK
' errors: none
' output: 450|450|450|450|438
