On Error Resume Next
Dim s, i
For i = 1 To 2
s = "-"
s = s & CStr(Req.Widget("bad")) & "x"
out.Write i & ":" & s & "|" & Err.Number & "|" & Err.Source & "|" & Err.Description & ";"
Err.Clear
s = "-"
s = s & CStr(Req.Widget("plain")) & "x"
out.Write s & "|" & Err.Number & "|" & Err.Description & ";"
Err.Clear
s = "["
s = s & CStr(Req.QueryString("n")) & CStr(Req.QueryString("none")) & "]"
out.Write s & "|" & Err.Number & ";"
Next

'== expected
' why: CStr of an object a call gave reads its default value once: a text is the result, a missing value the empty text; a failing object fails CStr with its own description, and one without a default value with the dialect's error, the statement going on after them as the entries go on.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: "1:-|51|Widget|no value;-|438|Object doesn't support this property or method;[3]|0;2:-|51|Widget|no value;-|438|Object doesn't support this property or method;[3]|0;"
