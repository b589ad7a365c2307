Function F(n)
F = n * 2
End Function
Dim a(3), b
a(1) = 5
b = a(1) = 5
out.Write b
out.Write a(1) = 5
out.Write a(1) = 4
If F(2) = 4 Then out.Write "f"
If a(1) = 5 Then out.Write "a"
c = F(3) = 6
out.Write c
out.Write F(1) = 2
a(2) := 7
out.Write a(2)
out.Write a(1) + a(2)
'== expected
' why: "=" after an access's ")" assigns to it only when the access stands alone in its statement; after a call, inside a call's argument or after an assignment it compares.
' hr: S_OK
' output: True,True,False,f,a,True,True,7,12
' fast paths: same both ways
