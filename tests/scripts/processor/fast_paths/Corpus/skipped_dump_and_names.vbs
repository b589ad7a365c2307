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
' fast paths: same both ways, fused, skips
