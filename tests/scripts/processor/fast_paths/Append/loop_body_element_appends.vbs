Class Named
Public Default Property Get Value()
Value = "obj"
End Property
End Class
Sub JoinInto(ByRef s, ByRef list)
  Dim k
  For k = UBound(list) To 0 Step -1 : s = s & list(k) & "/" : Next
End Sub
Sub CountWith(ByRef c, ByRef s, list)
  For c = 0 To 3 : s = s & list(c) & ";" : Next
End Sub
Dim i, k, t, u, e, parts, mixed(6), keep, nums(3)
' the pieces of a Split, the counter beside them, the subscript fixed
parts = Split("ab,c,,def", ",")
t = "" : For i = 0 To UBound(parts) : t = t & "<" & parts(i) & ">" : Next
out.Write t, i
t = "" : For i = 0 To UBound(parts) : t = t & i & ":" & parts(i) & ";" : Next
out.Write t
k = 3 : t = "" : For i = 1 To 3 : t = t & parts(k) & parts(i) : Next
out.Write t
' elements of every kind: an object goes to the statement for its round
mixed(0) = "x" : mixed(1) = 7 : mixed(2) = Null : mixed(3) = True : mixed(4) = 2.5
mixed(5) = Empty : Set mixed(6) = New Named
t = "" : For i = 0 To 6 : t = t & "[" & mixed(i) & "]" : Next
out.Write t
' the text shared with an element, and an element holding the target's text
t = "base" : parts(0) = t : keep = t
For i = 0 To 1 : t = t & parts(i) & "+" : Next
out.Write t, parts(0), keep
' a target that is no text at first, a ByRef target and array, no rounds
e = Empty : For i = 0 To 2 : e = e & parts(i) : Next
u = "" : JoinInto u, parts
out.Write e, u
t = "none" : For i = 5 To 1 : t = t & parts(i) : Next
out.Write t, i
' the counter is an element of the array the rounds read
nums(0) = 10 : nums(1) = 11 : nums(2) = 12 : nums(3) = 13
t = "" : CountWith nums(2), t, nums
out.Write t, nums(2)
' past the last element: that round fails as the statement does, the text built so far kept
t = "" : For i = 1 To 5 : t = t & parts(i) & "|" : Next
out.Write "not reached"

'== expected
' why: a For body of one "X = X & ..." with array elements builds the text a statement at a time would: elements of other kinds, a subscript out of range and a target that is not yet a text go to the statement for their round, and every other holder of a text keeps it.
' hr: not S_OK
' err: number 9, description "Subscript out of range", line 42
' fast paths: same both ways, fused
' output: "<ab><c><><def> 4,0:ab;1:c;2:;3:def;,defcdefdefdef,[x][7][][True][2.5][][obj],basebase+c+ base base,basec def//c/base/,none 5,10;11;12;13; 4"
