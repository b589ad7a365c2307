' Each row: the case's name, then the result and its type, or the value the
' target kept ("kept") and the error number.
Class NoDefault
Public v
End Class
Class WithDefault
Public v
Public Default Property Get Value
Value = v
End Property
End Class
Dim e, r, a(1), plain, valued, n
Set plain = New NoDefault
Set valued = New WithDefault
valued.v = "from the object"
n = Null
On Error Resume Next
r = "kept" : r = e + "abc" : out.Write "Empty + text: " & r & " " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "kept" : r = "abc" + e : out.Write "text + Empty: " & r & " " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "kept" : r = e + "007" : out.Write "Empty + numeric text: " & r & " " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "kept" : r = e + "" : out.Write "Empty + empty text: [" & r & "] " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "kept" : r = e + True : out.Write "Empty + True: " & r & " " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "kept" : r = False + e : out.Write "False + Empty: " & r & " " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "kept" : r = e + e : out.Write "Empty + Empty: " & r & " " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "kept" : r = e + 5 : out.Write "Empty + whole number: " & r & " " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "kept" : r = e + CInt(7) : out.Write "Empty + Integer: " & r & " " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "kept" : r = CLng(9) + e : out.Write "Long + Empty: " & r & " " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "kept" : r = e + CByte(3) : out.Write "Empty + Byte: " & r & " " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "kept" : r = 2.5 + e : out.Write "Double + Empty: " & r & " " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "kept" : r = e + #2024-03-15# : out.Write "Empty + date: " & r & " " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "kept" : r = e + valued : out.Write "Empty + object's default value: " & r & " " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "kept" : r = e + a : out.Write "Empty + array: " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = plain + e : out.Write "object without default value + Empty: " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = e + n : out.Write "Empty + Null: " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = e - "abc" : out.Write "Empty - text: " & r & "/" & Err.Number : Err.Clear
r = "kept" : r = e * 2 : out.Write "Empty * whole number: " & r & " " & TypeName(r) & "/" & Err.Number : Err.Clear
r = "kept" : r = -e : out.Write "minus Empty: " & r & " " & TypeName(r) & "/" & Err.Number : Err.Clear

'== expected
' why: "+" with one Empty operand gives the other operand unchanged (a text stays text, "007" included, a Boolean stays Boolean, a narrow integer keeps its width), two Empty give 0, Empty + Null is Null, and an array or an object without a default value is a type mismatch; the other operators still take Empty as 0.
' fast paths: same both ways
' output: "Empty + text: abc String/0,text + Empty: abc String/0,Empty + numeric text: 007 String/0,Empty + empty text: [] String/0,Empty + True: True Boolean/0,False + Empty: False Boolean/0,Empty + Empty: 0 Integer/0,Empty + whole number: 5 Integer/0,Empty + Integer: 7 Integer/0,Long + Empty: 9 Long/0,Empty + Byte: 3 Byte/0,Double + Empty: 2.5 Double/0,Empty + date: 2024/03/15 Date/0,Empty + object's default value: from the object String/0,Empty + array: kept/13,object without default value + Empty: kept/13,Empty + Null: /0,Empty - text: kept/13,Empty * whole number: 0 Integer/0,minus Empty: 0 Integer/0"
