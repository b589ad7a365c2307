Class Plain
Public Name, Price
End Class
Class Let
Private m
Public Property Let Name(v)
m = "let:" & v
out.Write "let " & v
End Property
Public Property Get Name
Name = m
End Property
Public Price
End Class
Class GetOnly
Public Property Get Name
Name = "fixed"
End Property
Public Price
End Class
Class Noisy
Public tag
Sub Class_Terminate()
out.Write "bye " & tag
End Sub
End Class
Dim items(6), i, n
Sub Fill(first)
Set items(0) = New Plain
Set items(1) = New Let
Set items(2) = New Plain
Set n = New Noisy
n.tag = first
Set items(2).Name = n
Set n = Nothing
Set items(3) = New GetOnly
Set items(4) = Nothing
items(5) = 42
Set items(6) = New Plain
End Sub
Sub Show()
For i = 0 To 6
If IsObject(items(i)) Then
If Not items(i) Is Nothing Then out.Write items(i).Name & "/" & items(i).Price
End If
Next
End Sub
On Error Resume Next
Fill "in a loop"
For i = 0 To 6
items(i).Name = "n<" & i & ">"
items(i).Price = i * 1.5
Next
out.Write "last " & Err.Number
Err.Clear
Show
Fill "one by one"
For i = 0 To 6
items(i).Name = "n<" & i & ">"
out.Write i & ":" & Err.Number
Err.Clear
items(i).Price = i * 1.5
out.Write Err.Number
Err.Clear
Next
Show
On Error GoTo 0
items(0).Name = items(6).Price & "!"
out.Write items(0).Name
items(4).Name = "never"
out.Write "not reached"

'== expected
' why: One put site over objects it stores into and ones it leaves to the words: a public variable, a Property Let of that name (its code runs), a variable holding an object whose Class_Terminate writes during the put, a Property Get alone, Nothing and a number, in a bound loop body and statement by statement under On Error Resume Next, then uncaught on its own line.
' fast paths: same both ways, fused, direct
' output: "let n<1>,bye in a loop,last 424,n<0>/0,let:n<1>/1.5,n<2>/3,fixed/4.5,n<6>/9,0:0,0,let n<1>,1:0,0,bye one by one,2:0,0,3:438,0,4:424,424,5:424,424,6:0,0,n<0>/0,let:n<1>/1.5,n<2>/3,fixed/4.5,n<6>/9,9!"
' err: number 424, line 70
