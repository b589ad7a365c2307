Class Account
Private v
Public Property Let Balance(x)
out.Write "let " & x
v = x
End Property
Public Property Get Balance()
Balance = v
End Property
Sub Reset()
Balance = 0
End Sub
Sub Deposit(n)
Balance = Balance + n
End Sub
End Class
Set a = New Account
a.Reset
a.Deposit 5
a.Deposit 7
out.Write a.Balance
'== expected
' why: inside a class an assignment to the bare name of the class's own Property Let calls it, as Me.Balance = ... does; the bare name read calls the Get
' hr: S_OK
' output: let 0,let 5,let 12,12
' fast paths: same both ways
