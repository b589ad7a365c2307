Dim a
a = 1
If a = 2 Then
_DUMP_
never = 1
out.Write "no"
Else
_DUMP_
End If
out.Write a

'== expected
' why: Skipped blocks: the skip modes jump between the words they react to.
' fast paths: same both ways, fused, skips
