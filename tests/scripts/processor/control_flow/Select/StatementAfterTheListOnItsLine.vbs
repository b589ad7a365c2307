g = True : k = 7
Class Box
  Public n
  Function Pick(v)
    Select Case v
    Case n  Pick = "member"
    Case Else Pick = "other"
    End Select
  End Function
End Class
Set b = New Box : b.n = 9
Function Pick(v)
  Select Case v
  Case "a", "b"  Pick = "ab"
  Case 1  If g Then Pick = "one" Else Pick = "uno"
  Case (2)  Pick = "two"
  Case Len("abc") Pick = "three"
  Case 4 Mod 5 Pick = "four"
  Case k  Pick = "k" : Pick = Pick & "!"
  Case b.n  Pick = "nine"
  Case "x" & "y" Pick = "xy"
  Case Else Pick = "none"
  End Select
End Function
out.Write Pick("b")
out.Write Pick(1)
g = False
For Each v In Array(1, 2, 3, 4, 7, 9, "xy", "z")
  out.Write Pick(v)
Next
out.Write b.Pick(9)
out.Write b.Pick(1)
Execute "Select Case 2" & vbLf & "Case 1, 2  r = ""exec""" & vbLf & "End Select"
out.Write r
'== expected
' why: a statement may follow a Case list on its line without a colon: the list ends at the first word that cannot go on with it (after a name, a literal or ")"), in procedures, class methods and Execute text alike.
' hr: S_OK
' output: ab,one,uno,two,three,four,k!,nine,xy,none,member,other,exec
' fast paths: same both ways
