Function Twice()
 Twice = TypeName(late) & ":" & (late * 2)
End Function
out.Write Twice()
late = 21
out.Write Twice()
late = "x"
On Error Resume Next
out.Write Twice()
out.Write Err.Number

'== expected
' output: Empty:0,Integer:42,13
' fast paths: same both ways
' why: a name read before the page makes it is the call's own Empty variable; once the page has made it, the call reads the page's
