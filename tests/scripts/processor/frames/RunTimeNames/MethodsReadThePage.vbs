Class Counter
 Function Add(k)
  total = total + k
  Add = total
 End Function
End Class
Set a = New Counter
Set b = New Counter
total = 10
out.Write a.Add(1), b.Add(2), total
total = "5"
out.Write a.Add(1)

'== expected
' output: 11 13 13,6
' fast paths: same both ways
' why: methods of every object read and assign the page's variable made without Dim, whatever it holds
