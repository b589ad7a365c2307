Class Plain
  Public Name
End Class
Sub Report(what)
  out.Write what & ":" & Err.Number & " " & Err.Description
  Err.Clear
End Sub
On Error Resume Next
NoSuchSub 1
Report "unknown"
Foo
Report "alone"
Dim y : y = 5 : y 1
Report "number"
Dim e
e "x"
Report "empty"
Set p = New Plain
p 1
Report "no default"
Dim a(2)
Erase a
Report "erase"
SetLocale 1033
Report "setlocale"
out.Write TypeName(a) & "|" & IsEmpty(NoSuchSub) & "|" & IsEmpty(Foo)
'== expected
' why: a call statement on a name nothing declares, a plain value or an object without a default member fails, and never makes a variable; the statement built-ins Erase and SetLocale run as calls
' hr: S_OK
' output: unknown:500 Variable is undefined,alone:500 Variable is undefined,number:13 Type mismatch,empty:13 Type mismatch,no default:438 Object doesn't support this property or method,erase:0 ,setlocale:0 ,Variant()|True|True
' fast paths: same both ways
