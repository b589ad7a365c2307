On Error Resume Next
Dim r
Sub Show(label)
  out.Write label & "=" & r & " " & TypeName(r) & "/" & Err.Number
  Err.Clear
End Sub
r = "k" : r = InStrRev("abcabc", "bc", 5) : Show "match crossing start"
r = "k" : r = InStrRev("abcabc", "bc", 6) : Show "match ending at start"
r = "k" : r = InStrRev("abcabc", "bc") : Show "from the end"
r = "k" : r = InStrRev("abcabc", "bc", -1) : Show "minus one"
r = "k" : r = InStrRev("abc", "c", 3) : Show "start at the end"
r = "k" : r = InStrRev("abc", "c", 4) : Show "one past the end"
r = "k" : r = InStrRev("abc", "c", 10) : Show "far past the end"
r = "k" : r = InStrRev("abc", "", 2) : Show "empty search"
r = "k" : r = InStrRev("aBcabc", "b", 4, vbTextCompare) : Show "text compare"
r = "k" : r = InStrRev("abc", "a", 0) : Show "start 0"
r = "k" : r = Replace("abcb", "b", "x", 2) : Show "replace from 2"
r = "k" : r = Replace("abc", "b", "x", 3) : Show "replace from the last"
r = "k" : r = Replace("abc", "b", "x", 4) : Show "replace one past the end"
r = "k" : r = Replace("abc", "b", "x", 10) : Show "replace far past the end"
r = "k" : r = Replace("abc", "b", "x", 0) : Show "replace from 0"

'== expected
' why: InStrRev finds the last match that ends at or before start, nothing for a start past the end; Replace gives the text from start on, the empty text for a start past the end; a start below 1 stays error 5.
' fast paths: same both ways, builtins
' output: "match crossing start=2 Integer/0,match ending at start=5 Integer/0,from the end=5 Integer/0,minus one=5 Integer/0,start at the end=3 Integer/0,one past the end=0 Integer/0,far past the end=0 Integer/0,empty search=2 Integer/0,text compare=2 Integer/0,start 0=k String/5,replace from 2=xcx String/0,replace from the last=c String/0,replace one past the end= String/0,replace far past the end= String/0,replace from 0=k String/5"
