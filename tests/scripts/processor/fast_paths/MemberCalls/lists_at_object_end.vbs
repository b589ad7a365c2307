Class Target
  Public Tag
  Private Sub Class_Terminate()
    out.Write "end " & Tag
  End Sub
End Class
Class Worker
  Public Tag
  Public Held
  Public Function Stale()
    On Error Resume Next
    Stale = TypeName(made)
    Stale = Stale & ":" & Inner()
    Stale = Stale & ":" & Err.Number
  End Function
  Public Function Leaves()
    With Held
      Execute "Function Inner()" & vbLf & "Inner = ""i"" & Tag" & vbLf & "End Function"
      made = .Tag
      Leaves = Inner() & made
      Exit Function
    End With
  End Function
  Private Sub Class_Terminate()
    With Held
      Execute "Function Inner()" & vbLf & "Inner = ""x""" & vbLf & "End Function"
      made = "m"
      out.Write "terminate " & Tag & " " & .Tag & Inner() & made
    End With
  End Sub
End Class
Dim items(2), i, s, t
For i = 0 To 2
  Set items(i) = New Worker
  items(i).Tag = "w" & i
  Set t = New Target
  t.Tag = "t" & i
  Set items(i).Held = t
Next
Set t = Nothing
s = items(1).Leaves()
For i = 0 To 2
  Set items(i) = Nothing
Next
For i = 0 To 2
  Set items(i) = New Worker
  s = s & " " & items(i).Stale()
Next
out.Write s

'== expected
' why: An object's end releases what its terminator's With, names and Execute left, in the order of a destruction, and a shell reused for a new object keeps none of it.
' fast paths: same both ways, reuses
' output: "terminate w0 t0xm,end t0,terminate w1 t1xm,end t1,terminate w2 t2xm,end t2,iw1t1 Empty:500 Empty:500 Empty:500"
