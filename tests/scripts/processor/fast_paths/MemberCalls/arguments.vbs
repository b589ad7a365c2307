Dim o, a, x, i
Set o = out
a = "first"
For i = 1 To 2
x = "<" & o.Write(a, "b" & i, i + 2, o.Count, o(i)) & ">" & o.Item(i * 2)
Next
out.Write x

'== expected
' why: A member called inside an expression gets its arguments in their order: a variable, texts and numbers the expression made, other calls' results.
' fast paths: same both ways, members
' output: "first b1 3 3 10,first b2 4 3 20,<>40"
