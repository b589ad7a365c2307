Class Probe
  Public Tag
  Public Function Plain()
    Plain = Tag
  End Function
  Public Function WithTag(o)
    With o
      WithTag = .Tag & "+" & Me.Plain() & "+" & .Tag
    End With
  End Function
  Public Function Named(k)
    Execute "Function Inner()" & vbLf & "Inner = ""i" & k & """" & vbLf & "End Function"
    made = "m" & k
    Named = Inner() & made & TypeName(w) & Me.Plain()
  End Function
  Public Function Fails(o)
    With o
      Execute "Function Inner()" & vbLf & "Inner = ""f""" & vbLf & "End Function"
      w = 1
      Fails = .Tag
      Err.Raise 5
    End With
  End Function
  Public Function Guarded(o)
    Dim r
    On Error Resume Next
    With o
      g = "g"
      r = Me.Fails(o)
      r = r & "|" & Err.Number
      Err.Clear
      r = r & "|" & .Tag
      r = r & "|" & Me.Named(3)
      r = r & "|" & g
      r = r & "|" & Inner()
      r = r & "|" & Err.Number
    End With
    Guarded = r
  End Function
  Public Function LeavesWith(o)
    With o
      LeavesWith = .Tag
      Exit Function
    End With
  End Function
  Public Function MakesName()
    made = "m"
    MakesName = made
  End Function
  Public Function Stale()
    Stale = TypeName(made)
  End Function
  Public Function Executes()
    Execute "Function Inner()" & vbLf & "Inner = ""x""" & vbLf & "End Function"
    Executes = Inner()
  End Function
  Public Function CallsInner()
    On Error Resume Next
    CallsInner = Inner()
    CallsInner = "inner:" & Err.Number
  End Function
  Public Function Lead()
    On Error Resume Next
    Lead = .Tag
    Lead = "lead:" & Err.Number
  End Function
End Class
Dim p, q, s, r1, r2, r3
Set p = New Probe : p.Tag = "p"
Set q = New Probe : q.Tag = "q"
Set r1 = New Probe : Set r2 = New Probe : Set r3 = New Probe
s = r1.WithTag(q) & " " & r1.Lead() & " " & r1.LeavesWith(q) & " " & r1.Lead() & " " & r2.MakesName() & " " & r2.Stale() & " " & r3.Executes() & " " & r3.CallsInner()
out.Write s
s = p.Plain() & " " & p.WithTag(q) & " " & p.Plain() & " " & p.Named(1)
On Error Resume Next
s = s & " " & p.Fails(q)
s = s & " [" & Err.Number & "]"
Err.Clear
On Error GoTo 0
s = s & " " & p.Lead() & " " & p.Plain() & " " & p.Guarded(q) & " " & p.WithTag(p) & " " & p.Named(2) & " " & p.Lead()
out.Write s

'== expected
' why: With lists, names made at run time and Execute's procedures belong to the call that made them: an object's next call finds none of them (also after an Exit Function inside a With), a call that fails inside a With gives them all back, and a nested call on the same object keeps its caller's.
' fast paths: same both ways, members
' hr: S_OK
' output: "q++q lead:424 q lead:424 m Empty x inner:500,p q+p+q p i1m1Emptyp [5] lead:424 p |5|q|i3m3Emptyp|g|500 p+p+p i2m2Emptyp lead:424"
