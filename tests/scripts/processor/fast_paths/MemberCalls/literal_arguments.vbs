Dim i, s, t
For i = 1 To 3
s = out.Keep("lit") & i & out.Swap("two")
t = "[" & out.Keep("") & out.Keep(2.5) & "]" & out.Swap("two") & out.Keep("lit")
Next
out.Write s, t

'== expected
' why: A text written in the program and handed to a member stays as written whatever the callee does with the argument it was given: takes it as its result (which then grows by "&"), or replaces it.
' fast paths: same both ways, members
' output: "lit31 [2.5]1lit"
