Class C
Function D(n)
If n = 0 Then D = 0 Else D = 1 + Me.D(n - 1)
End Function
End Class
Function F(n)
If n = 0 Then F = 0 Else F = 1 + F(n - 1)
End Function
Set o = New C
a = o.D(200)
b = o.D(226)
c = F(226)
out.Write a & " " & b & " " & c
'== expected
' why: a method that recurses through Me reaches the depth a procedure reaches
' stack: worker
' hr: S_OK
' errors: none
' output: 200 226 226
