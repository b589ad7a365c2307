On Error Resume Next
Dim o, x
Set o = out
x = "kept"
x = "a" & o.Keep("b") & "c" & o.Fail() & "d"
out.Write x, Err.Number
Err.Clear
x = "a" & o.Keep("b") & "c" & o.Nope & "d"
out.Write x, Err.Number, Err.Description
Err.Clear
x = "a" & o.Keep("b") & "c" & CLng("z") & "d"
out.Write x, Err.Number, Err.Description
Err.Clear
x = "a" & o.Keep("b") & "c" & o.Keep("e") & "d"
out.Write x, Err.Number
_DUMP_

'== expected
' why: A call or a built-in that fails while a chain's texts are kept finds the chain's text so far where the entries hold it, and its error goes on as theirs; the target keeps its value.
' fast paths: same both ways, members, appends
' output: "kept 51,kept 438 Object doesn't support this property or method,kept 13 Type mismatch,abced 0"
