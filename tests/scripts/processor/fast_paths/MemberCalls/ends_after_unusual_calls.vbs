Class Node
  Public Tag
  Public Function Fail()
    Fail = "f" & Tag
    Fail = 1 / 0
  End Function
  Public Function Outer()
    Dim x
    On Error Resume Next
    Outer = "o" & Tag
    x = Me.Fail()
    Outer = Outer & ":" & Err.Number & ":" & TypeName(x)
  End Function
  Public Function Drop()
    Set holder = Nothing
    Drop = "d" & Tag & ":" & TypeName(holder) & ":" & Me.Read()
  End Function
  Public Function Read()
    Read = "r" & Tag
  End Function
  Private Sub Class_Terminate()
    Dim x
    On Error Resume Next
    out.Write "end " & Tag & " " & Read()
    x = Fail()
    out.Write "failed " & Err.Number & " " & Outer()
  End Sub
End Class
Dim items(3), i, s, holder
On Error Resume Next
For i = 0 To 3
  Set items(i) = New Node
  items(i).Tag = "n" & i
Next
s = items(0).Fail()
s = s & "|" & Err.Number
Err.Clear
s = s & "|" & items(1).Outer()
Set holder = items(2)
Set items(2) = Nothing
s = s & "|" & holder.Drop()
For i = 0 To 3
  Set items(i) = Nothing
Next
For i = 0 To 3
  Set items(i) = New Node
  items(i).Tag = "m" & i
  s = s & "|" & items(i).Read() & ":" & items(i).Outer()
Next
For i = 3 To 0 Step -1
  Set items(i) = Nothing
Next
out.Write s

'== expected
' why: A shell is kept for the next object only when its end finds its stacks at rest, whatever the last call on it did: failed, failed inside a nested call on the same object, dropped the last other reference to its own object, or ran from Class_Terminate; objects made in those shells run as new ones.
' fast paths: same both ways, reuses
' output: "end n2 rn2,failed 11 on2:11:Empty,end n0 rn0,failed 11 on0:11:Empty,end n1 rn1,failed 11 on1:11:Empty,end n3 rn3,failed 11 on3:11:Empty,end m3 rm3,failed 11 om3:11:Empty,end m2 rm2,failed 11 om2:11:Empty,end m1 rm1,failed 11 om1:11:Empty,end m0 rm0,failed 11 om0:11:Empty,|11|on1:11:Empty|dn2:Nothing:rn2|rm0:om0:11:Empty|rm1:om1:11:Empty|rm2:om2:11:Empty|rm3:om3:11:Empty"
