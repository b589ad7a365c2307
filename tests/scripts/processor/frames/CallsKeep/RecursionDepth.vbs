Dim deepest, total
Function Sum(n)
If n = 0 Then Sum = 0 Else Sum = n + Sum(n - 1)
End Function
Sub Add(n, ByRef acc)
If n = 0 Then Exit Sub
acc = acc + n
Add n - 1, acc
End Sub
Function IsEven(n)
If n = 0 Then IsEven = True Else IsEven = IsOdd(n - 1)
End Function
Function IsOdd(n)
If n = 0 Then IsOdd = False Else IsOdd = IsEven(n - 1)
End Function
Function FailAt(n, at)
If n = at Then FailAt = 1 / 0 Else FailAt = FailAt(n + 1, at)
deepest = n
End Function
Class Walker
Function Sum(n)
If n = 0 Then Sum = 0 Else Sum = n + Me.Sum(n - 1)
End Function
End Class
Function Down(n)
deepest = n
Down = Down(n + 1)
End Function
Dim w, round
Set w = New Walker
For round = 1 To 3
total = 0
Add 200, total
out.Write "round " & round & " " & Sum(200) & " " & total & " " & IsEven(200) & IsOdd(199) & " " & w.Sum(200)
Next
On Error Resume Next
deepest = "none"
x = FailAt(1, 150)
out.Write "unwound " & Err.Number & " " & deepest & " " & IsEmpty(x)
Err.Clear
out.Write "again " & Sum(200)
x = Down(1)
out.Write "not reached"
'== expected
' why: recursion through procedures, a ByRef accumulator, two functions calling each other and a method through Me returns the right results 200 deep, again and again; an error 150 deep in callees without a handler unwinds them all to the page's Resume Next, which goes on, and recursion still reaches the same depth after it; recursion that never stops ends the run at the depth limit with error 28 on the recursing line whatever On Error says.
' hr: failure
' output: round 1 20100 20100 TrueTrue 20100,round 2 20100 20100 TrueTrue 20100,round 3 20100 20100 TrueTrue 20100,unwound 11 none True,again 20100
' err: number 28, description "Out of stack space", line 27
' fast paths: same both ways, fused, direct
