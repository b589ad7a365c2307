Class Named
Public Text, fail
Public Default Property Get Value()
If fail Then Err.Raise 9, "Named", "no value"
Value = Text
End Property
End Class
Class Rewriter
Public Default Property Get Value()
s = "rewritten"
Value = "W"
End Property
End Class
Class Peeker
Public Default Property Get Value()
Value = "[" & s & "]"
End Property
End Class
Dim s, o, w, p, i
Set o = New Named
o.Text = "x"
o.fail = False
Set w = New Rewriter
Set p = New Peeker
s = ""
For i = 1 To 3
s = s & "<td>" & out.Item(i) & o & "</td>"
Next
out.Write s
' the default value's script rewrites the target, reads it
s = "r" : s = s & "-" & out.Item(1) & w & "-" : out.Write s
s = "p" : s = s & "-" & out.Item(1) & p & "-" & p : out.Write s
' another operator takes the chain after the object
s = "c" : s = s & out.Item(1) & o = "c10x" : out.Write s, TypeName(s)
' default values that fail: another library's object, a script object
On Error Resume Next
s = "e" : s = s & "-" & out.Item(1) & out.Self & "-" : out.Write s, Err.Number
Err.Clear
o.fail = True
s = "f" : s = s & "-" & out.Item(1) & o & "-" : out.Write s, Err.Number
Err.Clear
On Error Goto 0
s = "u" : s = s & "-" & out.Item(2) & o & "-"
out.Write "not reached"

'== expected
' why: in "V = V & ... & <member call> & <object> & ...", computed in one step, the object's default value joins the chain as the "&" instruction joins it (its script may rewrite or read V), and V's text is still the one the first "&" saw; failures leave V as it was.
' fast paths: same both ways, fused, appends, members
' err: number 51, line 43
' output: "<td>10x</td><td>20x</td><td>30x</td>,r-10W-,p-10[p]-[p],True Boolean,e 51,f 51"
