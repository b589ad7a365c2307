Dim a(1), s, n
a(0) = "p" : a(1) = "q"
Sub Check(name)
If Err.Number <> 0 Then
out.Write name & "=" & Err.Number & " " & Err.Description & ";"
Err.Clear
Else
out.Write name & "=ok;"
End If
End Sub
s = "x" & a : Check "text & array"
s = a & "x" : Check "array & text"
s = a & a : Check "array & array"
s = "" : s = s & a : Check "append array"
s = "x" & a(0) & a : Check "element & array"
n = a + 1 : Check "array + number"
n = 1 - a : Check "number - array"
n = a * 2 : Check "array * number"
n = a Mod 2 : Check "array Mod number"
n = -a : Check "minus array"
n = (a = 1) : Check "array = number"
n = (a <> "x") : Check "array <> text"
n = a And True : Check "array And"
n = Not a : Check "Not array"
If a = 1 Then n = 0 ' resumed in its Then block
Check "If array = 1"
If a Then n = 1
Check "If array"
Do While a
n = 2
Exit Do
Loop
Check "Do While array"
Do
n = 3
Loop Until a
Check "Loop Until array"
out.Write "s=" & s & " n=" & n & ";"
s = "x" & a(1) : Check "text & element"
out.Write s & ";"
'== expected
' why: an array where one value is needed is a type mismatch that On Error traps at its statement; nothing is printed for it, and the statement's assignment is skipped
' prelude: show_values.vbs
' hr: S_OK
' errors: none
' output: "text & array=13 Type mismatch;array & text=13 Type mismatch;array & array=13 Type mismatch;append array=13 Type mismatch;element & array=13 Type mismatch;array + number=13 Type mismatch;number - array=13 Type mismatch;array * number=13 Type mismatch;array Mod number=13 Type mismatch;minus array=13 Type mismatch;array = number=13 Type mismatch;array <> text=13 Type mismatch;array And=13 Type mismatch;Not array=13 Type mismatch;If array = 1=13 Type mismatch;If array=13 Type mismatch;Do While array=13 Type mismatch;Loop Until array=13 Type mismatch;s= n=3;text & element=ok;xq;"
