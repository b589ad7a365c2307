Function Greet(who)
 Greet = "hi " & who
End Function
Set g = GetRef("Greet")
out.Write g("bob")

'== expected
' hr: S_OK
' errors: none
' output: hi bob
