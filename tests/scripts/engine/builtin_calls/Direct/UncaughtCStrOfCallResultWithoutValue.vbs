out.Write "a"
x = Req.Asked & "b"
x = x & CStr(Req.Widget("plain"))
out.Write "not reached"

'== expected
' why: Uncaught, CStr of a call's object without a default value ends the run on the statement's own line.
' items: req, bad, plain
' hr: failure
' output: a
' error: number 438, description "Object doesn't support this property or method", line 2, line text "x = x & CStr(Req.Widget(\"plain\"))"
