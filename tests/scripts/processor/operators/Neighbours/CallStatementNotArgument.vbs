Sub P(x)
out.Write "[" & x & "]"
End Sub
Dim t, o
t = True
Set o = out
out.Write Not t
out.Write Not (1 = 2)
o.Write Not t And t
P Not t
out.Write -1
If Not o.Count = 9 Then out.Write "if"
out.Write o.Count
'== expected
' why: "Not" right after a statement's member call begins its argument, as a sign does, instead of calling the member with no arguments; inside an expression a member read before it is still made first.
' hr: S_OK
' output: False,True,False,[False],-1,if,3
' fast paths: same both ways
