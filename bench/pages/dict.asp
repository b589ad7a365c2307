<%@ language="VBScript" %><%
Dim words, n, d, i, k, out
words = Split("the quick brown fox jumps over the lazy dog and the cat sat on the mat with a hat", " ")
n = UBound(words) + 1
Set d = CreateObject("Scripting.Dictionary")
For i = 0 To 99999
  k = words(i Mod n)
  d(k) = d(k) + 1
Next
out = ""
For Each k In d : out = out & k & "=" & d(k) & " " : Next
Response.Write out
%>
