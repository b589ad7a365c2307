' A class's private members answer to their bare names inside the class and
' stay hidden from outside.
Class Account
  Private balance_
  Private Property Let Balance(v) : balance_ = v : End Property
  Private Property Get Balance() : Balance = balance_ : End Property
  Private Property Set Owner(o) : Set owner_ = o : End Property
  Private owner_
  Private Function Twice(n) : Twice = n * 2 : End Function
  Private Sub Note(t) : out.Write "note " & t : End Sub
  Sub Deposit(n)
    Balance = Balance + Twice(n)
    Note Balance
  End Sub
  Sub Adopt(o) : Set Owner = o : End Sub
  Property Get OwnerName() : OwnerName = owner_.Name : End Property
  Property Get Shown() : Shown = balance_ : End Property
End Class
Class Person
  Public Name
End Class
Set acc = New Account
acc.Deposit 5
acc.Deposit 1
out.Write "balance " & acc.Shown
Set p = New Person : p.Name = "ann"
acc.Adopt p
out.Write "owner " & acc.OwnerName
On Error Resume Next
acc.Balance = 7 : out.Write "outside let " & Err.Number & " " & acc.Shown : Err.Clear
v = acc.Balance : out.Write "outside get " & Err.Number : Err.Clear
acc.Note "x" : out.Write "outside sub " & Err.Number : Err.Clear
v = acc.balance_ : out.Write "outside variable " & Err.Number : Err.Clear
Set acc.Owner = p : out.Write "outside set " & Err.Number
'== expected
' why: inside the class a private Property Let, Get and Set, Function, Sub and variable answer to their names (P = 7 calls the Let, not a local P); from outside every one of them is error 438
' fast paths: same both ways
' output: "note 10,note 12,balance 12,owner ann,outside let 438 12,outside get 438,outside sub 438,outside variable 438,outside set 438"
