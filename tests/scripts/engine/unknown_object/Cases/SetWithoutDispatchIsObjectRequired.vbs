On Error Resume Next
Set o = src.Plain
out.Write Err.Number & " " & Err.Description & " " & IsEmpty(o)
'== expected
' why: an object without IDispatch is no object to Set, as a value that is none
' items: src
' output: 424 Object required True
' errors: none
