' Request values (objects whose default value is the text sent, Empty for a
' name not sent) in the checks and loops pages write; each row is named.
r = ""
If Req("admin") = False Then r = r & " missing=False" Else r = r & " -"
If Req("admin") = "" Then r = r & " missing=""""" Else r = r & " -"
If Not Req("admin") Then r = r & " Not missing" Else r = r & " -"
If Req("admin") Then r = r & " -" Else r = r & " missing is no condition"
If Req("id") Then r = r & " id 5 as a condition" Else r = r & " -"
For i = 1 To Req("n")
  r = r & " " & i
Next
ReDim a(Req("n"))
r = r & " UBound " & UBound(a)
For i = Req("step") To 6 Step Req("step")
  r = r & " step" & i
Next
Select Case Req("admin")
Case ""
  r = r & " Case empty text"
Case Else
  r = r & " Case Else"
End Select
On Error Resume Next
x = "k"
If Req("pwd") Then x = "then"
r = r & " pwd as a condition " & x & " " & Err.Number
Err.Clear
For i = 1 To Req("pwd")
  r = r & " -"
Next
r = r & " To pwd " & Err.Number
out.Write Mid(r, 2)

'== expected
' why: A request value stands for its text, Empty when the name was not sent: missing equals False and the empty text, Not of it is -1, it is no condition; a number text is a condition and a loop bound; a text that is no number is error 13 there, which On Error traps.
' items: req, bad, plain
' hr: S_OK
' errors: none
' output: "missing=False missing=\"\" Not missing missing is no condition id 5 as a condition 1 2 3 UBound 3 step2 step4 step6 Case empty text pwd as a condition then 13 To pwd 13"
