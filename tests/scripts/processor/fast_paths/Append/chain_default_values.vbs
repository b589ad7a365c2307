Class Counter
Public n, fail
Public Default Property Get Value()
n = n + 1
If fail Then Err.Raise 9, "Counter", "no value"
s = "overwritten"
Value = "v" & n
End Property
End Class
Dim s, c
Function F(k)
F = "(" & k & ")"
End Function
Set c = New Counter
c.n = 0
c.fail = False
s = "a"
s = s & "-" & c & F(1) & c & Null & True & "."
out.Write s, c.n
s = "b"
s = s & c & "-" & c
out.Write s, c.n
On Error Resume Next
c.fail = True
s = "e"
s = s & "-" & F(2) & c & "-"
out.Write s, c.n, Err.Number
Err.Clear
On Error Goto 0
s = "f"
s = s & "-" & c

'== expected
' why: operands that are not plain texts or numbers (an object's default value, which runs script and may fail, Null, True) join the chain once each, in order, and V's text is still the one the first "&" saw; "s & c" where c's default value assigns s joins the text s had (it read freed memory).
' fast paths: same both ways, appends
' err: number 51, line 31
' output: "a-v1(1)v2True. 2,bv3-v4 4,e 5 51"
