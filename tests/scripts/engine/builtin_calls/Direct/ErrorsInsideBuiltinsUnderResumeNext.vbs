On Error Resume Next
Sub Report()
out.Write Err.Number & "|" & Err.Description & "|" & Err.Source & ";"
Err.Clear
End Sub
x = Chr(256) : Report
x = CInt("abc") : Report
x = Sqr(-1) : Report
x = UCase(Array(1)) : Report
y = 7
y = Left("abc", "two")
out.Write y & ";"
Report
out.Write Len("abcd") & ";"
Report

'== expected
' why: A failing built-in sets Err as its Invoke did; the failed call assigns nothing and the next statement runs.
' hr: S_OK
' errors: none
' output: 5|Invalid procedure call or argument|Quonce;13|Type mismatch|Quonce;5|Invalid procedure call or argument|Quonce;13|Type mismatch|Quonce;;0||;4;0||;
