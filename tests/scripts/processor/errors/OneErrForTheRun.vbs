' Procedures, class members and run-time text read and change the caller's Err.
Class Reader
  Function Number() : Number = Err.Number : End Function
  Property Get Text() : Text = Err.Description : End Property
  Sub Fail() : On Error Resume Next : x = 1 / 0 : End Sub
  Sub Clear() : Err.Clear : End Sub
End Class
Function PageNumber() : PageNumber = Err.Number : End Function
Sub PageFail() : On Error Resume Next : Err.Raise 1000, "Page", "from a Sub" : End Sub
Dim o : Set o = New Reader
On Error Resume Next
x = 1 / 0
out.Write "method " & o.Number() & " " & o.Text & ", function " & PageNumber()
out.Write "eval " & Eval("Err.Number") & " " & Eval("Err.Description")
Execute "y = Err.Number"
out.Write "execute read " & y
Execute "Err.Clear"
out.Write "execute clear " & Err.Number
o.Fail
out.Write "after method " & Err.Number & " " & Err.Description
o.Clear
out.Write "cleared in method " & Err.Number
PageFail
out.Write "after sub " & Err.Number & " " & Err.Source & " " & Err.Description
ExecuteGlobal "Err.Raise 7"
out.Write "raised in text " & Err.Number
Err.Clear
Set f = GetRef("PageFail")
f
out.Write "through GetRef " & Err.Number
'== expected
' why: one Err serves the whole run: a class method, a property and a page function read the page's error; Eval and Execute text read and clear it; an error a method or a Sub handled stays for the page to read, and one raised in Execute text is the statement's
' fast paths: same both ways
' output: "method 11 Division by zero, function 11,eval 11 Division by zero,execute read 11,execute clear 0,after method 11 Division by zero,cleared in method 0,after sub 1000 Page from a Sub,raised in text 7,through GetRef 1000"
