On Error Resume Next
Dim r, x, hits, bar, b1, hab, a(1)
hits = 42 : bar = "B" : b1 = "1" : hab = "H" : a(0) = "z"
Sub Show(label)
  out.Write label & "=" & r & "/" & Err.Number
  Err.Clear
End Sub
r = "k" : r = "n="&hits : Show "text then hits"
x = "k" : x = "n="&hits : r = x : Show "assigned"
r = "k" : r = Right("0"&Hour(#2024-01-01 09:05:00#), 2) : Show "padded hour"
r = "k" : r = "x"&bar : Show "bar"
r = "k" : r = "x"&b1 : Show "b1"
r = "k" : r = "x"&hab : Show "hab"
r = "k" : r = hits&hab : Show "name then name"
r = "k" : r = 7&hab : Show "number then name"
r = "k" : r = a(0)&hab : Show "parenthesis then name"
r = "k" : r = #2024-01-01#&b1 : Show "date then name"
r = "k" : r = "x" _
&hab : Show "continued line"
out.Write "n="&hits
Function Tag(n)
  Tag = "n="&n&hab
End Function
r = "k" : r = Tag(3) : Show "in a function"

'== expected
' why: After a name, a literal or ")" the "&" is the operator, so a name after it that starts with H or B (hits, bar, b1, hab) is read whole instead of as a hex or binary literal.
' fast paths: same both ways, fused
' output: "text then hits=n=42/0,assigned=n=42/0,padded hour=09/0,bar=xB/0,b1=x1/0,hab=xH/0,name then name=42H/0,number then name=7H/0,parenthesis then name=zH/0,date then name=2024/01/011/0,continued line=xH/0,n=42,in a function=n=3H/0"
