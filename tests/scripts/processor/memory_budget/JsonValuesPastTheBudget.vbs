Option JSON
On Error Resume Next
a = [0]
For i = 1 To 1000000
  a.push i
  If Err.Number <> 0 Then Exit For
Next
e1 = Err.Number
stopped1 = i < 1000000
kept = a.length = i
Err.Clear
whole = "" & a
e4 = Err.Number
kept = kept And IsEmpty(whole)
Err.Clear
o = {"a": 1}
For i = 1 To 200000
  o("member" & i) = i
  If Err.Number <> 0 Then Exit For
Next
e2 = Err.Number
stopped2 = i < 200000
Err.Clear
o.brandnewmember = 5
e3 = Err.Number
Err.Clear
o("a") = "[" & o("a") & "]"
t = o("a")
a = Empty
o = Empty
b = [0]
For i = 1 To 30000
  b.push i
Next
out.Write e1 & "|" & stopped1 & "|" & e4 & "|" & kept & "|" & e2 & "|" & stopped2 & "|" & e3 & "|" & t & "|" & Err.Number & "|" & b.length
b = Empty
i = Empty

'== expected
' why: a JSON array's elements and a JSON object's members count against the run's budget: pushing or adding past it, by key or by a new member's name, fails with error 7, the value as it was; its JSON text past the budget is error 7 too, never an empty text; and the room comes back once the values go
' memory budget: 1048576
' fast paths: same both ways
' output: 7|True|7|True|7|True|7|[1]|0|30001
