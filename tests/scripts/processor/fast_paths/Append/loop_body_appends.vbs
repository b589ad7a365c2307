Sub Grow(ByRef x, n)
  Dim k
  For k = 1 To n : x = x & "-" & k : Next
End Sub
Dim o, i, t, u, v, w, e, z, nul, p, big, arr(1), keep, r, c, m, k
' a literal, many rounds: one text, the counter past the limit after
t = ""
For i = 1 To 10000 : t = t & "x" : Next
out.Write Len(t), i, TypeName(t), Left(t, 3)
' the counter on the right, in the middle of a chain, counting down
u = ""
For i = 1 To 12 : u = u & i : Next
out.Write u
c = "" : k = 1.5
For i = 3 To -3 Step -2 : c = c & "<" & i & ">" & k & "," : Next
out.Write c, i
' the counter before the text: an assignment, not an append
r = "" : For i = 1 To 4 : r = i & r : Next
out.Write r
' near the top of the whole numbers: the last count leaves 64 bits to the entries
e = ""
For i = 9223372036854775805 To 9223372036854775807 : e = e & i & ";" : Next
out.Write e, i, Err.Number
' Null adds nothing, True its word, Empty nothing, a double its text
m = "m"
For i = 1 To 3 : m = m & Null & True & Empty & 2.5 : Next
out.Write m
' embedded NULs are kept and counted
nul = Chr(0) : z = "a" & nul
For i = 1 To 4 : z = z & nul & "b" : Next
out.Write Len(z), Replace(z, nul, "0")
' a long piece over several blocks, and the counter's text over several buffers
p = String(5000, "ab") & "|"
big = "" : For i = 1 To 40 : big = big & p : Next
out.Write Len(big), Mid(big, 5001, 2), Right(big, 2)
w = "" : For i = 1 To 3000 : w = w & i & "," : Next
out.Write Len(w), Mid(w, 190, 12), Right(w, 10)
' texts that still refer to the old text never change: a copy, an element, after the loop
t = "base" : keep = t : arr(0) = t
For i = 1 To 5 : t = t & "+" : Next
out.Write t, keep, arr(0)
keep = t
For i = 1 To 2 : t = t & "*" : Next
out.Write t, keep
' and copies taken inside the loop, before and after each append
t = "in" : For i = 1 To 3 : keep = t : t = t & i : arr(1) = t : Next
out.Write t, keep, arr(1)
' ByRef: the caller's variable grows; given twice, the operand is the target
v = "v" : Grow v, 3
out.Write v
' a target that is not a text at first, a counter that is not whole
e = Empty : For i = 1 To 3 : e = e & "q" : Next
out.Write e
c = "" : For i = 0.5 To 2 : c = c & i & " " : Next
out.Write c
' no rounds at all
c = "none" : For i = 5 To 1 : c = c & "!" : Next
out.Write c, i
' Exit For, and a statement after the append failing under On Error Resume Next
c = "" : For i = 1 To 10 : c = c & i : If i = 4 Then Exit For
Next
out.Write c, i
On Error Resume Next
c = "f" : For i = 1 To 3 : c = c & i : o = 1 / (i - 2) : Next
out.Write c, i, Err.Number
Err.Clear
On Error Goto 0

'== expected
' why: a For body of one "X = X & ..." of literals, fixed values and the counter builds the text a statement at a time would, and leaves the counter, Err and every other holder of the old text as they were.
' fast paths: same both ways, fused
' output: "10000 10001 String xxx,123456789101112,<3>1.5,<1>1.5,<-1>1.5,<-3>1.5, -5,4321,9223372036854775805;9223372036854775806;9223372036854775807; 9.22337203685478E+18 0,mTrue2.5True2.5True2.5,10 a00b0b0b0b,200040 |a a|,13893 67,68,69,70, 2999,3000,,base+++++ base base,base+++++** base+++++,in123 in12 in123,v-1-2-3,qqq,0.5 1.5 ,none 5,1234 4,f123 4 11"
