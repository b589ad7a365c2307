On Error Resume Next
Sub Report(name, x)
out.Write name & ":" & Err.Number & "[" & x & "];"
Err.Clear
End Sub
x = "-" : x = Len() : Report "Len()", x
x = "-" : x = Len("ab", "cd") : Report "Len(2)", x
x = "-" : x = IsNull() : Report "IsNull()", x
x = "-" : x = IsEmpty(1, 2) : Report "IsEmpty(2)", x
x = "-" : x = Mid("abc") : Report "Mid(1)", x
x = "-" : x = Left("abc") : Report "Left(1)", x
x = "-" : x = Replace("abc") : Report "Replace(1)", x
x = "-" : x = InStr("abc") : Report "InStr(1)", x
x = "-" : x = FormatNumber() : Report "FormatNumber()", x
x = "-" : x = UCase("ab", "cd", "ef") : Report "UCase(3)", x
x = "-" : x = Array() : Report "Array()", UBound(x)

'== expected
' why: Missing and extra arguments reach each built-in as they did through the library's Invoke.
' hr: S_OK
' errors: none
' output: Len():0[0];Len(2):0[2];IsNull():5[-];IsEmpty(2):5[-];Mid(1):5[-];Left(1):0[];Replace(1):5[-];InStr(1):0[1];FormatNumber():13[-];UCase(3):0[AB];Array():0[-1];
