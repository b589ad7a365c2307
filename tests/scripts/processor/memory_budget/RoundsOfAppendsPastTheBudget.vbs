On Error Resume Next
piece = String(1000, "a")
t = ""
For i = 1 To 5000 : t = t & piece : Next
e1 = Err.Number
whole = Len(t) > 0 And Len(t) Mod 1000 = 0 And Len(t) < 1048576
Err.Clear
Dim p(0)
p(0) = String(999, "b")
t = ""
For i = 1 To 5000 : t = t & p(0) & "," : Next
e2 = Err.Number
whole = whole And Len(t) > 0 And Len(t) Mod 1000 = 0 And Right(t, 1) = ","
t = ""
out.Write e1 & "|" & e2 & "|" & whole & "|" & i

'== expected
' why: a For body of one append, whose rounds the engine runs in blocks (a fixed text, an element at a fixed subscript), stops at the budget with error 7 and the text whole; the loop goes on to its end
' memory budget: 1048576
' fast paths: same both ways, fused, appends
' output: 7|7|True|5001
