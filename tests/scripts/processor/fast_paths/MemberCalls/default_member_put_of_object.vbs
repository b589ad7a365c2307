Class Counts
Private m_keys, m_values, m_count
Private Sub Class_Initialize()
ReDim m_keys(9) : ReDim m_values(9) : m_count = 0
End Sub
Private Function Find(k)
Dim i
Find = -1
For i = 0 To m_count - 1
If m_keys(i) = k Then Find = i
Next
End Function
Public Default Property Get Item(k)
Dim at
at = Find(k)
If at < 0 Then Item = 0 Else Item = m_values(at)
End Property
Public Property Let Item(k, v)
Dim at
If k = "bad" Then Err.Raise 5000, "Counts", "no such key"
at = Find(k)
If at < 0 Then at = m_count : m_keys(at) = k : m_count = m_count + 1
m_values(at) = v
End Property
Public Function Summary()
Dim i
For i = 0 To m_count - 1
Summary = Summary & m_keys(i) & "=" & m_values(i) & " "
Next
End Function
End Class
Dim c, w, k, log
Set c = New Counts
For Each w In Split("to be or not to be")
k = w
c(k) = c(k) + 1
Next
c("x") = c("to") * 10
log = c.Summary()
On Error Resume Next
k = "bad"
c(k) = c("to") + 1
log = log & "| " & Err.Number & " " & Err.Source & " " & Err.Description
Err.Clear
k = "to"
c(k) = c(k) + Empty + "a"
log = log & " | " & Err.Number & " " & c(k)
out.Write log

'== expected
' why: X(k) = <expression that calls> on an object's default member (a script class's Property Get and Let): the expression reads through the default member, the put stores the computed value under the subscript; a Let that raises and an expression failing after its read leave the stored value as it was.
' output: to=2 be=2 or=1 not=1 x=20 | 5000 Counts no such key | 13 2
' fast paths: same both ways, fused
