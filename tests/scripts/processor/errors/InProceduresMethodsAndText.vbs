' The rows of the error rules hold inside procedures, class methods and
' Execute text as at page level.
Sub S(a) : End Sub
Function Local()
  On Error Resume Next
  Dim a(2)
  ReDim Preserve a(5)
  Local = Err.Number & "/" & UBound(a)
  Err.Clear
  Set x = 5
  Local = Local & " " & Err.Number & " " & Err.Description
End Function
Class C
  Private p_
  Private Property Let P(v) : p_ = v : End Property
  Function Run()
    On Error Resume Next
    Err.Raise vbObjectError + 1000
    Run = Err.Number & " " & Err.Description
    Err.Clear
    Select Case 1 / 0
      Case Empty : Run = Run & " empty"
    End Select
    Run = Run & " " & Err.Number
    Err.Clear
    S 1, 2
    Run = Run & " " & Err.Number
    P = 7
    Run = Run & " " & p_
  End Function
End Class
Set o = New C
out.Write "function " & Local()
out.Write "method " & o.Run()
On Error Resume Next
Execute "On Error Resume Next : Err.Raise 5 : r = Err.Description" & vbLf & "S 1, 2"
out.Write "execute " & r & " " & Err.Number & " " & Err.Description
Err.Clear
v = Eval("1 / 0")
out.Write "eval " & Err.Number & " " & Err.Description & " " & IsEmpty(v)
'== expected
' why: a local array declared with its size refuses ReDim (10) and Set of a number is 424 in a function; a method reads a 32-bit raised number and its text, tests its Cases against Empty after a failed Select Case, gets 450 for a call with too many arguments and reaches its private Property Let by name; Execute text handles its own errors in the caller's Err and Eval text fails with 11, with classic's texts
' fast paths: same both ways
' output: "function 10/2 424 Object required,method -2147220504 Unknown runtime error empty 11 450 7,execute Invalid procedure call or argument 450 Wrong number of arguments or invalid property assignment,eval 11 Division by zero True"
