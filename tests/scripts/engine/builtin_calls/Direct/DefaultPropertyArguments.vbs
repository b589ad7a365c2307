Class Plain
Public v
End Class
Class Failing
Public Default Property Get Value
Err.Raise 1234, "Failing", "no value today"
End Property
End Class
Dim p, f
Set p = New Plain
Set f = New Failing
Show Len(Obj("abcd")) & UCase(Obj("ab")) & CStr(Obj(5))
Show FormatNumber(Obj(2.5), 1) & Mid(Obj("hello"), 2, Obj(3))
Show IsEmpty(Obj(Empty)) & IsNull(Obj(Null)) & TypeName(Obj(1))
x = "-" : x = Len(p) : out.Write Err.Number & "[" & x & "];" : Err.Clear
x = "-" : x = UCase(f) : out.Write Err.Number & "|" & Err.Source & "|" & Err.Description & "[" & x & "];" : Err.Clear
Show Len(Obj(Obj("nested")))

'== expected
' why: An object argument gives its default value; one without, or one whose default value fails, fails the call.
' prelude: show_values.vbs
' hr: S_OK
' errors: none
' output: [4AB5];[2.5ell];[TrueTrueVal];438[-];1234|Failing|no value today[-];[6];
