Dim o, x, y, seen, d
Set o = out
Function Inner()
_DUMP_
seen = seen & "[" & x & "]"
x = "moved"
Inner = "in"
End Function
Class Shown
Public Default Property Get Value
seen = seen & "(shown)"
Value = "s"
End Property
End Class
Set d = New Shown
x = "start"
y = "<" & o.Keep(x) & ":" & o.Keep("k") & "-" & o.Keep("") & "=" & x & ">" & vbLf
out.Write y
y = "<" & o.Keep("k") & ":" & o.Run("Inner") & "|" & x & ">"
out.Write y, seen
y = "<" & o.Keep("a") & Null & "b" & True & 2.5 & o.Count & d & Empty & ">"
out.Write y, seen
y = "(" & ("[" & o.Keep("a") & "]") & o.Keep("z") & ("{" & o.Keep("b") & "}") & ")"
out.Write y
y = "0" & o.Keep("1") & "2" & "3" & "4" & "5" & "6" & "7" & "8" & "9" & "10" & "11" & "12" & "13" & "14" & _
  o.Keep("15") & "16" & "17" & "18" & "19" & "20" & o.Keep("21")
out.Write y
y = o.Keep("long text of more than thirty-two bytes") & o.Keep("b") & o.Keep("long text of more than thirty-two bytes")
out.Write y, Len(y)
_DUMP_

'== expected
' why: The texts of a chain of "&" kept from its first "&" to its last and joined once give what joining them one by one gives: texts written in the program and made by calls, empty ones, a variable's text, Null, Bool, numbers and an object's default value after the first "&", brackets, more texts than are kept at once, and a call that runs script on the page in the middle of the chain (its _DUMP_ shows the chain's text so far).
' fast paths: same both ways, members, appends
' output: "<start:k-=start>\n,<k:in|moved> [start],<abTrue2.53s> [start](shown),([a]z{b}),0123456789101112131415161718192021,long text of more than thirty-two bytesblong text of more than thirty-two bytes 79"
