On Error Resume Next
Class Failing
Public Default Property Get Value
Err.Raise 1234, "Failing", "no value today"
End Property
End Class
Class Holder
Public inner
Public Default Property Get Value
Set Value = inner
End Property
End Class
Sub Report(name, x)
out.Write name & ":" & Err.Number & "|" & Err.Source & "|" & Err.Description & "[" & x & "];"
Err.Clear
End Sub
Dim f, h
Set f = New Failing
Set h = New Holder
Set h.inner = f
x = "-" : x = UCase(f) : Report "UCase", x
x = "-" : x = Len(f) : Report "Len", x
x = "-" : x = CLng(f) : Report "CLng", x
x = "-" : x = Round(f, 1) : Report "Round", x
x = "-" : x = DateAdd("d", 1, f) : Report "DateAdd", x
x = "-" : x = IsNull(f) : Report "IsNull", x
x = "-" : x = IsNumeric(f) : Report "IsNumeric", x
x = "-" : x = Mid("hello", 2, f) : Report "second argument", x
x = "-" : x = UCase(h) : Report "nested", x
x = "-" : x = Trim(Bad) : Report "host object", x
x = "-" : x = UCase("ok") : Report "after", x

'== expected
' why: A built-in whose argument's default value fails fails with the object's own error, in every argument family and through a nested default value; Err is clear again for the next call.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: "UCase:1234|Failing|no value today[-];Len:1234|Failing|no value today[-];CLng:1234|Failing|no value today[-];Round:1234|Failing|no value today[-];DateAdd:1234|Failing|no value today[-];IsNull:1234|Failing|no value today[-];IsNumeric:1234|Failing|no value today[-];second argument:1234|Failing|no value today[-];nested:1234|Failing|no value today[-];host object:51|Widget|no value[-];after:0||[OK];"
