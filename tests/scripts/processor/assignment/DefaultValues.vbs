' An assignment without Set stores an object's default value; Set stores the
' object.
Class Named
  Public count_
  Public Default Property Get Value : Value = "n" & count_ : End Property
  Function Self() : Set Self = Me : End Function
End Class
Class Holder
  Public Item
  Private stored_
  Public Property Let Stored(v) : stored_ = v : End Property
  Public Property Get StoredType : StoredType = TypeName(stored_) : End Property
End Class
Function Give(o) : Give = o : End Function
Function GiveObject(o) : Set GiveObject = o : End Function
Sub Fill(r) : r = d : End Sub
Set d = New Named : d.count_ = 1
x = d
Set y = d
d.count_ = 2
out.Write "variable " & TypeName(x) & " " & x & ", set " & TypeName(y) & " " & y
Dim a(2)
a(0) = d
Set a(1) = d
out.Write "elements " & TypeName(a(0)) & " " & TypeName(a(1))
Set h = New Holder
h.Item = d : t = TypeName(h.Item)
Set h.Item = d
out.Write "member " & t & " " & TypeName(h.Item)
h.Stored = d
out.Write "property let " & h.StoredType
out.Write "function " & TypeName(Give(d)) & " " & TypeName(GiveObject(d))
Fill f
out.Write "byref " & TypeName(f) & " " & f
r = d.Self()
e = a(1)
out.Write "call " & TypeName(r) & ", element " & TypeName(e)
Execute "w = d"
v = Eval("d")
out.Write "execute " & TypeName(w) & ", eval " & TypeName(v) & " " & TypeName(Eval("d"))
For i = 1 To 3
  d.count_ = i
  z = d
  s = s & z
Next
out.Write "loop " & s
'== expected
' why: the default value is read when the assignment runs (the variable keeps it when the object changes later), for a variable, an array element, a script object's member variable, a function's result, a ByRef parameter and in Execute text; a Property Let receives the object and its own assignment takes the value; Set, a function's Set and Eval's own result keep the object
' fast paths: same both ways
' output: "variable String n1, set Named n2,elements String Named,member String Named,property let String,function String Named,byref String n2,call String, element String,execute String, eval String Named,loop n1n2n3"
