Class Box
Public v
End Class
Dim b, items(0), i, x, y, vals, s
Sub Show()
s = s & TypeName(b.v) & ":" & Len(b.v) & ":" & Right(b.v, 24) & " "
End Sub
Set b = New Box
Set items(0) = b
vals = Array(0, 7, -7, 9223372036854775807, 0 - 9223372036854775807 - 1, 1000000, "", "t", "ab", "abc", "abcd", "abcde", "abcdefgh", "abcdefghi", String(99, "a"), String(100, "a"), String(118, "a"), String(119, "a"), String(121, "a"))
For i = 0 To UBound(vals)
x = vals(i)
y = x
items(0).v = "<" & x & ">"
Show
b.v = x & x
Show
items(0).v = "" & x & "" & "" & "!"
Show
b.v = x & 5
Show
b.v = 5 & x & "." & "." & "."
Show
Next
For i = -3 To 3
items(0).v = "Item <" & i & "> & co"
Show
b.v = i & i
Show
Next
out.Write s

'== expected
' why: A member put of texts and whole numbers joined ("a" & i & "b", i & i, literals on either side, empty texts) writes the text the words write: signs, zero and both ends of the whole numbers, and texts from empty to longer than the short join takes (those go to the layer's join) on either side of where it stops.
' fast paths: same both ways, fused, direct, appends
' output: "String:3:<0> String:2:00 String:2:0! String:2:05 String:5:50... String:3:<7> String:2:77 String:2:7! String:2:75 String:5:57... String:4:<-7> String:4:-7-7 String:3:-7! String:3:-75 String:6:5-7... String:21:<9223372036854775807> String:38:758079223372036854775807 String:20:9223372036854775807! String:20:92233720368547758075 String:23:59223372036854775807... String:22:<-9223372036854775808> String:40:5808-9223372036854775808 String:21:-9223372036854775808! String:21:-92233720368547758085 String:24:5-9223372036854775808... String:9:<1000000> String:14:10000001000000 String:8:1000000! String:8:10000005 String:11:51000000... String:2:<> String:0: String:1:! String:1:5 String:4:5... String:3:<t> String:2:tt String:2:t! String:2:t5 String:5:5t... String:4:<ab> String:4:abab String:3:ab! String:3:ab5 String:6:5ab... String:5:<abc> String:6:abcabc String:4:abc! String:4:abc5 String:7:5abc... String:6:<abcd> String:8:abcdabcd String:5:abcd! String:5:abcd5 String:8:5abcd... String:7:<abcde> String:10:abcdeabcde String:6:abcde! String:6:abcde5 String:9:5abcde... String:10:<abcdefgh> String:16:abcdefghabcdefgh String:9:abcdefgh! String:9:abcdefgh5 String:12:5abcdefgh... String:11:<abcdefghi> String:18:abcdefghiabcdefghi String:10:abcdefghi! String:10:abcdefghi5 String:13:5abcdefghi... String:101:aaaaaaaaaaaaaaaaaaaaaaa> String:198:aaaaaaaaaaaaaaaaaaaaaaaa String:100:aaaaaaaaaaaaaaaaaaaaaaa! String:100:aaaaaaaaaaaaaaaaaaaaaaa5 String:103:aaaaaaaaaaaaaaaaaaaaa... String:102:aaaaaaaaaaaaaaaaaaaaaaa> String:200:aaaaaaaaaaaaaaaaaaaaaaaa String:101:aaaaaaaaaaaaaaaaaaaaaaa! String:101:aaaaaaaaaaaaaaaaaaaaaaa5 String:104:aaaaaaaaaaaaaaaaaaaaa... String:120:aaaaaaaaaaaaaaaaaaaaaaa> String:236:aaaaaaaaaaaaaaaaaaaaaaaa String:119:aaaaaaaaaaaaaaaaaaaaaaa! String:119:aaaaaaaaaaaaaaaaaaaaaaa5 String:122:aaaaaaaaaaaaaaaaaaaaa... String:121:aaaaaaaaaaaaaaaaaaaaaaa> String:238:aaaaaaaaaaaaaaaaaaaaaaaa String:120:aaaaaaaaaaaaaaaaaaaaaaa! String:120:aaaaaaaaaaaaaaaaaaaaaaa5 String:123:aaaaaaaaaaaaaaaaaaaaa... String:123:aaaaaaaaaaaaaaaaaaaaaaa> String:242:aaaaaaaaaaaaaaaaaaaaaaaa String:122:aaaaaaaaaaaaaaaaaaaaaaa! String:122:aaaaaaaaaaaaaaaaaaaaaaa5 String:125:aaaaaaaaaaaaaaaaaaaaa... String:14:Item <-3> & co String:4:-3-3 String:14:Item <-2> & co String:4:-2-2 String:14:Item <-1> & co String:4:-1-1 String:13:Item <0> & co String:2:00 String:13:Item <1> & co String:2:11 String:13:Item <2> & co String:2:22 String:13:Item <3> & co String:2:33 "
