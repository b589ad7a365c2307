Function Count(n)
  Dim i, c
  c = 0
  For i = 1 To n
    c = c + 1
    n = 10
  Next
  Count = c
End Function
n = 3
For i = 1 To n
  out.Write i
  n = 10
Next
st = 1
For i = 1 To 5 Step st
  out.Write "s" & i
  st = 2
Next
lo = 5
For i = lo To 1 Step -2
  out.Write "d" & i
  lo = -100
Next
out.Write Count(4)
total = 0
For i = 1 To n - 7
  total = total + i
  n = 0
Next
out.Write total
'== expected
' why: the end and step are read once when the loop starts
' hr: S_OK
' output: 1,2,3,s1,s2,s3,s4,s5,d5,d3,d1,4,6
' fast paths: same both ways
