Class Failing
Public Default Property Get Value
Err.Raise 1234, "Failing", "no value today"
End Property
End Class
Set f = New Failing
out.Write "a"
x = UCase(f)
out.Write "not reached"

'== expected
' why: Uncaught, a built-in's failing default value ends the run with the object's error, named at the line inside the Property Get that raised it.
' hr: failure
' output: a
' error: number 1234, description "no value today", line 2, line text "Err.Raise 1234, \"Failing\", \"no value today\""
