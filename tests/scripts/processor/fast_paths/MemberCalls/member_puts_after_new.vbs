Class Item
Public Name, Price
End Class
Class Shifter
Public Default Property Get Value
i = i + 1
Value = "s"
End Property
End Class
Class Swapper
Public Default Property Get Value
Set items(i) = New Item
items(i).Name = "w"
Value = "v"
End Property
End Class
Dim items(7), others(7), i, j, sh, sw, s, k
Sub Show()
For k = 0 To 7
If IsObject(items(k)) Then s = s & k & "=" & items(k).Name & "/" & items(k).Price & " " Else s = s & k & "=" & TypeName(items(k)) & " "
items(k) = Empty
Next
s = s & "| "
End Sub
Sub ShowOthers()
For k = 0 To 3
s = s & k & "=" & others(k).Name & "/" & others(k).Price & " "
Next
s = s & "| "
End Sub
Set sh = New Shifter
Set sw = New Swapper
For i = 0 To 3
Set items(i) = New Item
items(i).Name = "n" & i & "!"
items(i).Price = i * 1.5
Next
Show
On Error Resume Next
For i = 0 To 5
Set items(i) = New Item
items(i).Name = "n" & sh
items(i).Price = i * 2
Next
s = s & Err.Number & " "
On Error GoTo 0
Show
For i = 0 To 3
Set items(i) = New Item
items(i).Price = i + 1
items(i).Name = sw & i
items(i).Price = i * 3
Next
Show
For i = 0 To 3
j = i
Set items(i) = New Item
Set others(i) = New Item
others(i).Name = "o" & i
items(j).Name = "j" & i
items(i).Price = i - 1
others(i).Price = i
Next
Show
ShowOthers
For i = 0 To 3
Set items(i) = New Item
Set others(i) = New Item
items(i).Name = "m" & i
others(i).Name = "p" & i
Next
Show
ShowOthers
out.Write s

'== expected
' why: Member puts right after "Set X(i) = New C" reach the new instance through X(i) as the words do: also when a put's value runs script (a default value) that moves i on or puts another object into X(i), and when other puts come between.
' fast paths: same both ways, fused, direct
' output: "0=n0!/0 1=n1!/1.5 2=n2!/3 3=n3!/4.5 4=Empty 5=Empty 6=Empty 7=Empty | 424 0=ns/ 1=Empty 2=ns/ 3=Empty 4=ns/ 5=Empty 6=Empty 7=Empty | 0=w/0 1=w/3 2=w/6 3=w/9 4=Empty 5=Empty 6=Empty 7=Empty | 0=j0/-1 1=j1/0 2=j2/1 3=j3/2 4=Empty 5=Empty 6=Empty 7=Empty | 0=o0/0 1=o1/1 2=o2/2 3=o3/3 | 0=m0/ 1=m1/ 2=m2/ 3=m3/ 4=Empty 5=Empty 6=Empty 7=Empty | 0=p0/ 1=p1/ 2=p2/ 3=p3/ | "
