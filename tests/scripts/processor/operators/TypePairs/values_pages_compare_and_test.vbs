' The comparisons and conditions classic pages write, each row named, run as
' page code, then as Execute text in a procedure, in a class method and at
' page level, and as Eval text.
Dim found, e, z, t, n, b, m, d, x, y, i, r
z = 0 : t = "" : n = -5
b = True : m = -1 : d = #2024-03-15# : y = 45366
On Error Resume Next
r = ""
If found = False Then r = r & " found=False" Else r = r & " -"
r = r & " e=z:" & (e = z) & " e=t:" & (e = t) & " e>n:" & (e > n) & " e=0:" & (e = 0) & " e="""":" & (e = "")
r = r & " b=m:" & (b = m) & " CLng(0)=False:" & (CLng(0) = False) & " d=y:" & (d = y)
r = r & " Int(date)=date:" & (Int(#2024-03-15 10:00#) = #2024-03-15#)
x = "10" : m = 9 : r = r & " text 10>9:" & (x > m)
x = Null
If x = "" Then r = r & " Null="""" taken" Else r = r & " Null="""" not taken"
If Null <> 1 Then r = r & " Null<>1 taken" Else r = r & " Null<>1 not taken"
Select Case Null
Case ""
  r = r & " Case """""
Case Else
  r = r & " Case Else"
End Select
x = 2.5 : If x Then r = r & " 2.5" Else r = r & " -"
x = CInt(1) : If x Then r = r & " CInt(1)" Else r = r & " -"
x = "1" : If x Then r = r & " text 1" Else r = r & " -"
x = 3.0 : i = 0
Do While x
  x = x - 1 : i = i + 1
Loop
r = r & " Do While 3.0:" & i
x = 0.0 : If x Then r = r & " -" Else r = r & " not 0.0"
x = "0" : If x Then r = r & " -" Else r = r & " not text 0"
If e Then r = r & " -" Else r = r & " not unset"
If Not e Then r = r & " Not unset" Else r = r & " -"
r = r & " Not Empty:" & (Not Empty)
r = r & " CBool:" & CBool("1") & CBool("0") & CBool(0.1) & CBool(CInt(0))
x = "k" : x = CBool(Null) : r = r & " CBool(Null):" & x & Err.Number & " " & Err.Description : Err.Clear
For i = 1 To Null
  r = r & " -"
Next
r = r & " To Null:" & Err.Number : Err.Clear
x = "k" : If "abc" Then x = "then"
r = r & " If abc:" & x & Err.Number : Err.Clear
x = "k" : x = Not 5 : r = r & " Not 5:" & x & Err.Number : Err.Clear
out.Write "page" & r

Dim rows
rows = "On Error Resume Next" & vbLf & _
  "z = 0 : t = """" : n = -5" & vbLf & _
  "b = True : m = -1 : d = #2024-03-15# : y = 45366" & vbLf & _
  "r = """"" & vbLf & _
  "If found = False Then r = r & "" found=False"" Else r = r & "" -""" & vbLf & _
  "r = r & "" e=z:"" & (e = z) & "" e=t:"" & (e = t) & "" e>n:"" & (e > n) & "" e=0:"" & (e = 0) & "" e="""""""":"" & (e = """")" & vbLf & _
  "r = r & "" b=m:"" & (b = m) & "" CLng(0)=False:"" & (CLng(0) = False) & "" d=y:"" & (d = y)" & vbLf & _
  "r = r & "" Int(date)=date:"" & (Int(#2024-03-15 10:00#) = #2024-03-15#)" & vbLf & _
  "x = ""10"" : m = 9 : r = r & "" text 10>9:"" & (x > m)" & vbLf & _
  "x = Null" & vbLf & _
  "If x = """" Then r = r & "" Null="""""""" taken"" Else r = r & "" Null="""""""" not taken""" & vbLf & _
  "If Null <> 1 Then r = r & "" Null<>1 taken"" Else r = r & "" Null<>1 not taken""" & vbLf & _
  "Select Case Null" & vbLf & "Case """"" & vbLf & "r = r & "" Case """"""""""" & vbLf & _
  "Case Else" & vbLf & "r = r & "" Case Else""" & vbLf & "End Select" & vbLf & _
  "x = 2.5 : If x Then r = r & "" 2.5"" Else r = r & "" -""" & vbLf & _
  "x = CInt(1) : If x Then r = r & "" CInt(1)"" Else r = r & "" -""" & vbLf & _
  "x = ""1"" : If x Then r = r & "" text 1"" Else r = r & "" -""" & vbLf & _
  "x = 3.0 : i = 0" & vbLf & "Do While x" & vbLf & "x = x - 1 : i = i + 1" & vbLf & "Loop" & vbLf & _
  "r = r & "" Do While 3.0:"" & i" & vbLf & _
  "x = 0.0 : If x Then r = r & "" -"" Else r = r & "" not 0.0""" & vbLf & _
  "x = ""0"" : If x Then r = r & "" -"" Else r = r & "" not text 0""" & vbLf & _
  "If e Then r = r & "" -"" Else r = r & "" not unset""" & vbLf & _
  "If Not e Then r = r & "" Not unset"" Else r = r & "" -""" & vbLf & _
  "r = r & "" Not Empty:"" & (Not Empty)" & vbLf & _
  "r = r & "" CBool:"" & CBool(""1"") & CBool(""0"") & CBool(0.1) & CBool(CInt(0))" & vbLf & _
  "x = ""k"" : x = CBool(Null) : r = r & "" CBool(Null):"" & x & Err.Number & "" "" & Err.Description : Err.Clear" & vbLf & _
  "For i = 1 To Null" & vbLf & "r = r & "" -""" & vbLf & "Next" & vbLf & _
  "r = r & "" To Null:"" & Err.Number : Err.Clear" & vbLf & _
  "x = ""k"" : If ""abc"" Then x = ""then""" & vbLf & _
  "r = r & "" If abc:"" & x & Err.Number : Err.Clear" & vbLf & _
  "x = ""k"" : x = Not 5 : r = r & "" Not 5:"" & x & Err.Number : Err.Clear"

Sub InProcedure()
  Dim r
  On Error Resume Next
  Execute rows
  out.Write "procedure" & r
End Sub

Class Page
  Sub Run()
    Dim r
    On Error Resume Next
    Execute rows
    out.Write "method" & r
  End Sub
End Class

InProcedure
Dim p
Set p = New Page
p.Run
Execute rows
out.Write "execute" & r
e = Empty : z = 0 : x = Null
out.Write "eval " & Eval("e = z") & Eval("e > -5") & Eval("True = -1") & TypeName(Eval("x = """"")) & Eval("Not e") & Eval("CBool(""1"")")

'== expected
' why: An unset value equals 0, False and the empty text, a Boolean is -1 or 0 and a date its day number beside a number, a comparison with Null is Null (no condition takes it, only Case Else matches it), a condition reads numbers and numeric texts, Not of an unset value is -1, and the errors of a condition or a loop bound are trapped; in page code, procedures, class methods and Execute and Eval text alike.
' fast paths: same both ways
' output: "page found=False e=z:True e=t:True e>n:True e=0:True e=\"\":True b=m:True CLng(0)=False:True d=y:True Int(date)=date:True text 10>9:True Null=\"\" not taken Null<>1 not taken Case Else 2.5 CInt(1) text 1 Do While 3.0:3 not 0.0 not text 0 not unset Not unset Not Empty:-1 CBool:TrueFalseTrueFalse CBool(Null):k94 Invalid use of Null To Null:94 If abc:then13 Not 5:-60,procedure found=False e=z:True e=t:True e>n:True e=0:True e=\"\":True b=m:True CLng(0)=False:True d=y:True Int(date)=date:True text 10>9:True Null=\"\" not taken Null<>1 not taken Case Else 2.5 CInt(1) text 1 Do While 3.0:3 not 0.0 not text 0 not unset Not unset Not Empty:-1 CBool:TrueFalseTrueFalse CBool(Null):k94 Invalid use of Null To Null:94 If abc:then13 Not 5:-60,method found=False e=z:True e=t:True e>n:True e=0:True e=\"\":True b=m:True CLng(0)=False:True d=y:True Int(date)=date:True text 10>9:True Null=\"\" not taken Null<>1 not taken Case Else 2.5 CInt(1) text 1 Do While 3.0:3 not 0.0 not text 0 not unset Not unset Not Empty:-1 CBool:TrueFalseTrueFalse CBool(Null):k94 Invalid use of Null To Null:94 If abc:then13 Not 5:-60,execute found=False e=z:True e=t:True e>n:True e=0:True e=\"\":True b=m:True CLng(0)=False:True d=y:True Int(date)=date:True text 10>9:True Null=\"\" not taken Null<>1 not taken Case Else 2.5 CInt(1) text 1 Do While 3.0:3 not 0.0 not text 0 not unset Not unset Not Empty:-1 CBool:TrueFalseTrueFalse CBool(Null):k94 Invalid use of Null To Null:94 If abc:then13 Not 5:-60,eval TrueTrueTrueNull-1True"
