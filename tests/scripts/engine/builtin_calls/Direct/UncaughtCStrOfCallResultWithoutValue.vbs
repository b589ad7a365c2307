out.Write "a"
x = Req.Asked & "b"
x = x & CStr(Req.Widget("plain"))
out.Write "not reached"

'== expected
' why: Uncaught, CStr of a call's object without a default value ends the run on the statement's own line.
' items: req, bad, plain
' hr: failure
' output: a
' error: number 51, description "Internal error", line 2, line text "x = x & CStr(Req.Widget(\"plain\"))"
