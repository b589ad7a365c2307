' Each row: a For loop's limit, start or step, or a ReDim bound, taken from a
' value of another type; what the loop counted (or the array's UBound) and
' Err.Number after it. A bound that is no number is an error On Error traps,
' and the loop is left.
Dim o, seen, i, v, a, s, e
Set o = Obj("3")
On Error Resume Next

Sub Limit(name, v)
  Dim i, seen
  On Error Resume Next
  seen = ""
  For i = 1 To v
    seen = seen & i
  Next
  out.Write "limit " & name & ": " & seen & " " & TypeName(i) & " " & Err.Number
  Err.Clear
End Sub

Limit "Empty", Empty
Limit "True", True
Limit "Byte 3", CByte(3)
Limit "Integer 3", CInt(3)
Limit "Long 3", CLng(3)
Limit "2.5", 2.5
Limit "text 3", "3"
Limit "text 2.5", "2.5"
Limit "text &H3", "&H3"
Limit "object 3", o
Limit "Null", Null
Limit "abc", "abc"
Limit "empty text", ""
Limit "array", Array(3)

seen = ""
For i = "2" To 4
  seen = seen & i & TypeName(i) & " "
Next
out.Write "start text: " & seen & Err.Number
seen = ""
For i = True To 1
  seen = seen & i & " "
Next
out.Write "start True: " & seen & Err.Number
seen = ""
For i = e To 2
  seen = seen & i & " "
Next
out.Write "start Empty: " & seen & Err.Number
seen = ""
For i = o To 4
  seen = seen & i & " "
Next
out.Write "start object: " & seen & Err.Number
seen = ""
For i = 1 To 6 Step "2"
  seen = seen & i & " "
Next
out.Write "step text: " & seen & Err.Number
seen = ""
For i = 3 To 1 Step True
  seen = seen & i & " "
Next
out.Write "step True: " & seen & Err.Number
seen = "untouched"
For i = Null To 3
  seen = seen & i
Next
out.Write "start Null: " & seen & " " & Err.Number & " " & Err.Description
Err.Clear
seen = "untouched"
For i = 1 To 3 Step "abc"
  seen = seen & i
Next
out.Write "step abc: " & seen & " " & Err.Number & " " & Err.Description
Err.Clear
seen = ""
For i = 1 To 3
  seen = seen & i
  If i = 2 Then i = "abc"
Next
out.Write "counter made text: " & seen & " " & Err.Number
Err.Clear

Sub Bound(name, v)
  Dim a, number, top
  On Error Resume Next
  ReDim a(v)
  number = Err.Number
  top = "?"
  top = UBound(a)
  out.Write "ReDim " & name & ": " & top & " " & number
  Err.Clear
End Sub

Bound "Empty", Empty
Bound "True", True
Bound "Integer 2", CInt(2)
Bound "2.5", 2.5
Bound "text 3", "3"
Bound "text 1.5", "1.5"
Bound "object 3", o
Bound "Null", Null
Bound "abc", "abc"
a = Array(1, 2)
ReDim Preserve a("3")
out.Write "ReDim Preserve text 3: " & UBound(a) & " " & a(1) & " " & Err.Number

'== expected
' prelude: show_values.vbs each_type.vbs
' why: For's start, limit and step and ReDim's bounds read a value as CDbl does: Empty is 0, a Boolean -1 or 0, a text and an object's default value by the number they read as; Null is error 94 and anything else error 13, both trapped, the loop left.
' fast paths: same both ways
' output: "limit Empty:  Integer 0,limit True:  Integer 0,limit Byte 3: 123 Integer 0,limit Integer 3: 123 Integer 0,limit Long 3: 123 Integer 0,limit 2.5: 12 Integer 0,limit text 3: 123 Integer 0,limit text 2.5: 12 Integer 0,limit text &H3: 123 Integer 0,limit object 3: 123 Integer 0,limit Null:  Integer 94,limit abc:  Integer 13,limit empty text:  Integer 13,limit array:  Integer 13,start text: 2Double 3Double 4Double 0,start True: -1 0 1 0,start Empty: 0 1 2 0,start object: 3 4 0,step text: 1 3 5 0,step True: 3 2 1 0,start Null: untouched 94 Invalid use of Null,step abc: untouched 13 Type mismatch,counter made text: 12 13,ReDim Empty: 0 0,ReDim True: -1 0,ReDim Integer 2: 2 0,ReDim 2.5: 2 0,ReDim text 3: 3 0,ReDim text 1.5: 2 0,ReDim object 3: 3 0,ReDim Null: ? 94,ReDim abc: ? 13,ReDim Preserve text 3: 3 2 0"
