If 1 Then out.Write "number"
If 0 Then out.Write "zero"
out.Write "end"
'== expected
' hr: S_OK
' output: number,end
