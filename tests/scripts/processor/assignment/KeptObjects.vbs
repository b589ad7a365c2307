' The dialect's own JSON values and function objects stay objects when
' assigned without Set (no classic page assigns them).
Function Add(p, q) : Add = p + q : End Function
f = GetRef("Add")
out.Write TypeName(f) & " " & f(2, 3)
twice = Function(n)
  Return n * 2
End Function
out.Write TypeName(twice) & " " & twice(4)
Option JSON
j = { "user": { "name": "al" }, "tags": [1, 2] }
k = j
k("user")("name") = "bob"
t = j("tags")
out.Write j("user")("name") & " " & IsObject(t)
'== expected
' why: GetRef objects, Function literals and JSON objects and arrays assigned without Set are the same objects (k changes what j holds)
' fast paths: same both ways
' output: "Object 5,Object 8,bob True"
