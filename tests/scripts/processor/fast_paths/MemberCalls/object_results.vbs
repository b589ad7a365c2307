On Error Resume Next
Dim o, x
Set o = out
x = TypeName(o.None()) & "," & TypeName(o.Self())
out.Write x
x = "a" & o.None()
out.Write x, Err.Number
Err.Clear
x = o.Self() + 1
out.Write x, Err.Number
Err.Clear
x = o.Self()
out.Write TypeName(x), Err.Number
x = o.None().Count
out.Write x, Err.Number, Err.Description

'== expected
' why: A call giving an object or Nothing hands it to what takes it as the entries hand it: a built-in, an operator's default value, an assignment without Set (the default value, here failing), a member read.
' fast paths: same both ways, members
' output: "Nothing,Object,Nothing,Object 51,Nothing,Object 450,String 450,Nothing,Object 424 Object required"
