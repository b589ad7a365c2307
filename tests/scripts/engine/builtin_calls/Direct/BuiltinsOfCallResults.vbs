On Error Resume Next
Dim i, s
For i = 1 To 2
s = s & CStr(Req.QueryString("id")) & "|" & Len(Req("pwd")) & UCase(Req.Form("yes")) & CStr(Req.QueryString("none")) & ";"
Next
out.Write s & Req.Asked
s = "-"
s = Req.Asked & CStr(Bad) & "x"
out.Write "|" & s & "|" & Err.Number & "|" & Err.Source & "|" & Err.Description
Err.Clear
s = "-"
s = Req.Asked & CStr(Src.Obj()) & "|" & CStr(Src.Plain())
out.Write "|" & s & "|" & Err.Number
Err.Clear
s = Req.Asked & CStr(Src.Obj()) & "|" & TypeName(Src.Plain())
out.Write "|" & s & "|" & Err.Number

'== expected
' why: A built-in of a call's result reads the object's default value once, as the request's values give it; an object that fails or has none fails the built-in with its own error, and the statement goes on as the entries go on.
' items: req, bad, plain, src
' hr: S_OK
' errors: none
' output: "5|6TRUE;5|6TRUE;8|-|51|Widget|no value|-|13|8boxed|Unknown|0"
