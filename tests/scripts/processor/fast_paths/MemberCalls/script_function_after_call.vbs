Class Owner
Public Function Drop(n)
Drop = "d" & n
End Function
End Class
Function Name2()
Name2 = "owner"
End Function
Function Twice(n)
Twice = n * 2
End Function
Function Fails()
Fails = 1 / 0
End Function
Dim b, x, y, z, w
Set b = New Owner
x = b.Drop("in") & "/" & Name2()
y = out.Item(1) & "/" & Name2() & "/" & out.Item(2)
z = out.Count + Twice(out.Item(1))
w = "-" & out.Item(3) & Len(Name2())
If out.Count = 3 And Name2() = "owner" Then out.Write "both"
out.Write x, y, z, w
On Error Resume Next
x = "kept"
x = out.Item(1) & Fails()
out.Write Err.Number, x
On Error Goto 0
y = out.Item(2) & _
  Fails()
out.Write "not reached"

'== expected
' why: A script Function called after another object's member in one expression runs as the words run it, from its name on: its result joins the value and its failure keeps its line, inside the Function.
' fast paths: same both ways, members
' output: "both,din/owner 10/owner/20 23 -305,11 kept"
' err: scode 1, line 13
