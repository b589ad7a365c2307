Class T
Public name
Sub Class_Terminate()
out.Write "-" & name
out.Write held(0).name & "+" & held(1).name
End Sub
End Class
Function Make(n)
Set Make = New T
Make.name = n
End Function
Dim held(2), words(3), i, s
For i = 0 To 2
Set held(i) = Make("t" & i)
Next
Set held(1) = Make("u1")
s = "abc"
words(0) = s
words(1) = s & "d"
words(2) = 2.5
words(3) = words(1)
s = "changed"
words(1) = words(1) & "e"
out.Write words(0) & " " & words(1) & " " & words(2) & " " & words(3) & " " & s
words(1.6) = "x"
words("3") = "y"
out.Write words(2) & " " & words(3)
Set held(0) = Nothing

'== expected
' why: array elements written with one whole-number subscript (an object replacing one that terminates, texts made by the statement or held by variables) and with other subscripts; a terminator that runs while one of its elements is replaced reads the array with the new element in place
' fast paths: same both ways
' output: -t1,t0+u1,abc abcde 2.5 abcd changed,x y,-t0
