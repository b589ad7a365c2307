' Under On Error Resume Next a statement that opens a block raises its
' trappable error and the page goes on.
Sub S(a) : End Sub
Sub Row(name)
  out.Write name & ":" & Err.Number
  Err.Clear
End Sub
On Error Resume Next
Select Case 1 / 0
  Case 1 : out.Write "one"
  Case 0 : out.Write "zero"
  Case Else : out.Write "else"
End Select
Row "select"
zero = 0
Select Case 2
  Case 1 / zero : out.Write "failed case runs its body"
  Case 2 : out.Write "two"
End Select
Row "case"
Set o = Nothing
With o.Foo
  .Bar = 1
  out.Write "inside:" & Err.Number
End With
Row "with"
S 1, 2
Row "arguments"
Set f = GetRef("Missing")
Row "getref " & TypeName(f)
Dim a(2)
ReDim Preserve a(5)
Row "preserve " & UBound(a)
ReDim a(7)
Row "redim " & UBound(a)
Dim d()
ReDim d(2)
ReDim Preserve d(5)
Row "dynamic " & UBound(d)
b = a
ReDim Preserve b(4)
Row "copy " & UBound(b)
out.Write "page goes on"
'== expected
' why: Select Case 1/0 and a Case 1/0 value are 11 (the Cases then test Empty; the failed Case runs its body, as a failed If condition runs Then), With on Nothing's member 424 (its body runs without an object), S 1, 2 for Sub S(a) 450, GetRef of no procedure 5, ReDim of an array declared with its size 10 with or without Preserve; a dynamic array and a copy of a fixed one resize
' fast paths: same both ways
' output: "zero,select:11,failed case runs its body,case:11,inside:424,with:424,arguments:450,getref Empty:5,preserve 2:10,redim 2:10,dynamic 5:0,copy 4:0,page goes on"
