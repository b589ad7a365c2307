Dim log
Class Leaf
  Public tag
  Sub Class_Terminate()
    log = log & "~" & tag
  End Sub
End Class
Class P
  Public a, b, c
End Class
Class Q
  Public d(1), e, f
  Function Show()
    Show = TypeName(d) & UBound(d) & TypeName(d(0)) & TypeName(e) & TypeName(f)
  End Function
End Class
Class R
  Public g, h, k
  Function Show()
    Show = TypeName(g) & TypeName(h) & TypeName(k)
  End Function
End Class
Function Leafed(t)
  Set Leafed = New Leaf
  Leafed.tag = t
End Function
Dim po, qo, ro, i
For i = 1 To 3
  Set po = New P
  po.a = "text " & i
  Set po.b = Leafed("b" & i)
  po.c = Array(1, 2)
  Set po = Nothing
  log = log & "|"
  Set qo = New Q
  log = log & qo.Show() & ";"
  qo.d(0) = "x" & i
  qo.e = i * 1.5
  Set qo.f = Leafed("f" & i)
  Set qo = Nothing
  Set ro = New R
  log = log & ro.Show() & ";"
  Set ro.g = Leafed("g" & i) : ro.h = "h" : Set ro.k = Leafed("k" & i)
  Set ro = Nothing
  log = log & "/"
Next
out.Write log

'== expected
' why: An object made in the shell of a dead one with as many members starts with its own class's members (an array, Empties), and the dead one's members went in their order, terminators included.
' output: ~b1|Variant()1EmptyEmptyEmpty;~f1EmptyEmptyEmpty;~g1~k1/~b2|Variant()1EmptyEmptyEmpty;~f2EmptyEmptyEmpty;~g2~k2/~b3|Variant()1EmptyEmptyEmpty;~f3EmptyEmptyEmpty;~g3~k3/
' fast paths: same both ways, reuses
