Class Inner
Public v
Function Self()
Set Self = Me
End Function
End Class
Class Named
Public Default Property Get Value
Value = "n"
End Property
End Class
Class Holder
Public Kid
Function KidText()
KidText = Kid & "!"
End Function
End Class
Function Wrapped(x)
Wrapped = "(" & x & ")"
End Function
Dim o, d, h, s, a(1), i
Set o = New Inner
Set d = New Named
Set h = New Holder
Set h.Kid = o
Set a(0) = o
Sub Row(name)
out.Write name & ":" & Err.Number & " " & s & ";"
Err.Clear
s = "kept"
End Sub
On Error Resume Next
s = "kept"
s = o & "!" : Row "concat"
s = "<" & o : Row "concat on the right"
s = d & "!" : Row "concat with default"
s = Len(o) : Row "Len"
s = CStr(o) : Row "CStr"
s = CStr(d) : Row "CStr with default"
s = UCase(o) : Row "UCase"
s = o + 1 : Row "plus"
s = h.KidText() : Row "member in a method"
s = a(0) & "" : Row "array element"
s = o.Self() & "" : Row "call result"
s = Wrapped(o) : Row "parameter in a function"
s = s & o : Row "append"
s = o() : Row "called"
Call o() : Row "Call statement"
For i = 1 To 2
s = "x" & o & i : Row "loop " & i
Next

'== expected
' why: A script-class instance without a Default member has no value and nothing to call: where a value is needed, or the instance is called, the statement fails as for any object without one (the target kept; an arithmetic operator reports a type mismatch), instead of giving an empty text; an instance with one gives its value.
' hr: S_OK
' errors: none
' output: concat:51 kept;concat on the right:51 kept;concat with default:0 n!;Len:438 kept;CStr:438 kept;CStr with default:0 n;UCase:13 kept;plus:13 kept;member in a method:51 kept;array element:51 kept;call result:51 kept;parameter in a function:51 kept;append:51 kept;called:438 kept;Call statement:438 kept;loop 1:51 kept;loop 2:51 kept;
