Class Box
Public a, b, c, d, e, f, g, h, j, k
End Class
Dim items(2), i, x, v, vals, s, bx, m
Sub Show()
For Each m In Array(items(2).a, items(2).b, items(2).c, items(2).d, items(2).e, items(2).f, items(2).g, items(2).h, items(2).j, items(2).k, bx.a)
s = s & TypeName(m) & ":" & Len(m) & ":" & Left(m, 4) & Right(m, 24) & " "
Next
s = s & "| "
End Sub
Set bx = New Box
vals = Array(0, 7, -7, 9223372036854775807, 0 - 9223372036854775807 - 1, "", "t", "abcde", String(99, "a"), String(100, "a"), String(119, "a"), Null, True, 2.5, Empty)
For Each v In vals
x = v
For i = 0 To 2
Set items(i) = New Box
items(i).a = "<" & x & ">"
items(i).b = x & x
items(i).c = "(" & x & ")" & "-" & "" & "end"
items(i).d = x & "[" & "ab" & "cd" & "ef" & "gh" & "]"
items(i).e = "qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq" & x & "zzzzzzzzzzzzzzzzzzz"
items(i).f = "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww" & x & "!"
items(i).g = "a" & x & "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww"
items(i).h = "(" & x & ")" & "mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm" & "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"
items(i).j = "[" & x & "]" & "mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm" & "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"
items(i).k = "/" & x & "/" & "zzzzzzzzzzzzzzzzzzz" & "!"
items(i).b = x & "?" & x
bx.a = "<" & x & ">" & "."
Next
Show
items(0) = Empty
items(1) = Empty
items(2) = Empty
Next
out.Write s

'== expected
' why: Member puts of joins in a loop body of New and puts only, the body's texts written in the program read once for all its rounds: a text or a whole number between them, a first operand that is a variable, several texts appended, texts too long to join in place before, after or between the operands, and more appended texts than the body keeps room for; each writes the text the words write, over a new instance's Empty or a text the round put before, through X(i) and through a plain variable.
' fast paths: same both ways, fused, direct, appends
' output: "String:3:<0><0> String:3:0?00?0 String:7:(0)-(0)-end String:11:0[ab0[abcdefgh] String:120:qqqqqqqq0zzzzzzzzzzzzzzzzzzz String:123:wwwwwwwwwwwwwwwwwwwwwwwwww0! String:123:a0wwwwwwwwwwwwwwwwwwwwwwwwww String:113:(0)mnnnnnnnnnnnnnnnnnnnnnnnn String:113:[0]mnnnnnnnnnnnnnnnnnnnnnnnn String:23:/0/z/0/zzzzzzzzzzzzzzzzzzz! String:4:<0>.<0>. | String:3:<7><7> String:3:7?77?7 String:7:(7)-(7)-end String:11:7[ab7[abcdefgh] String:120:qqqqqqqq7zzzzzzzzzzzzzzzzzzz String:123:wwwwwwwwwwwwwwwwwwwwwwwwww7! String:123:a7wwwwwwwwwwwwwwwwwwwwwwwwww String:113:(7)mnnnnnnnnnnnnnnnnnnnnnnnn String:113:[7]mnnnnnnnnnnnnnnnnnnnnnnnn String:23:/7/z/7/zzzzzzzzzzzzzzzzzzz! String:4:<7>.<7>. | String:4:<-7><-7> String:5:-7?--7?-7 String:8:(-7)(-7)-end String:12:-7[a-7[abcdefgh] String:121:qqqqqqq-7zzzzzzzzzzzzzzzzzzz String:124:wwwwwwwwwwwwwwwwwwwwwwwww-7! String:124:a-7wwwwwwwwwwwwwwwwwwwwwwwww String:114:(-7)nnnnnnnnnnnnnnnnnnnnnnnn String:114:[-7]nnnnnnnnnnnnnnnnnnnnnnnn String:24:/-7//-7/zzzzzzzzzzzzzzzzzzz! String:5:<-7><-7>. | String:21:<922<9223372036854775807> String:39:92235807?9223372036854775807 String:25:(9229223372036854775807)-end String:29:922372036854775807[abcdefgh] String:138:qqqq75807zzzzzzzzzzzzzzzzzzz String:141:wwwwwwww9223372036854775807! String:141:a922wwwwwwwwwwwwwwwwwwwwwwww String:131:(922nnnnnnnnnnnnnnnnnnnnnnnn String:131:[922nnnnnnnnnnnnnnnnnnnnnnnn String:41:/922807/zzzzzzzzzzzzzzzzzzz! String:22:<922<9223372036854775807>. | String:22:<-92<-9223372036854775808> String:41:-922808?-9223372036854775808 String:26:(-929223372036854775808)-end String:30:-92272036854775808[abcdefgh] String:139:qqqq75808zzzzzzzzzzzzzzzzzzz String:142:wwwwwww-9223372036854775808! String:142:a-92wwwwwwwwwwwwwwwwwwwwwwww String:132:(-92nnnnnnnnnnnnnnnnnnnnnnnn String:132:[-92nnnnnnnnnnnnnnnnnnnnnnnn String:42:/-92808/zzzzzzzzzzzzzzzzzzz! String:23:<-92<-9223372036854775808>. | String:2:<><> String:1:?? String:6:()-e()-end String:10:[abc[abcdefgh] String:119:qqqqqqqqqzzzzzzzzzzzzzzzzzzz String:122:wwwwwwwwwwwwwwwwwwwwwwwwwww! String:122:awwwwwwwwwwwwwwwwwwwwwwwwwww String:112:()mmnnnnnnnnnnnnnnnnnnnnnnnn String:112:[]mmnnnnnnnnnnnnnnnnnnnnnnnn String:22://zz//zzzzzzzzzzzzzzzzzzz! String:3:<>.<>. | String:3:<t><t> String:3:t?tt?t String:7:(t)-(t)-end String:11:t[abt[abcdefgh] String:120:qqqqqqqqtzzzzzzzzzzzzzzzzzzz String:123:wwwwwwwwwwwwwwwwwwwwwwwwwwt! String:123:atwwwwwwwwwwwwwwwwwwwwwwwwww String:113:(t)mnnnnnnnnnnnnnnnnnnnnnnnn String:113:[t]mnnnnnnnnnnnnnnnnnnnnnnnn String:23:/t/z/t/zzzzzzzzzzzzzzzzzzz! String:4:<t>.<t>. | String:7:<abc<abcde> String:11:abcdabcde?abcde String:11:(abc(abcde)-end String:15:abcdabcde[abcdefgh] String:124:qqqqabcdezzzzzzzzzzzzzzzzzzz String:127:wwwwwwwwwwwwwwwwwwwwwwabcde! String:127:aabcwwwwwwwwwwwwwwwwwwwwwwww String:117:(abcnnnnnnnnnnnnnnnnnnnnnnnn String:117:[abcnnnnnnnnnnnnnnnnnnnnnnnn String:27:/abccde/zzzzzzzzzzzzzzzzzzz! String:8:<abc<abcde>. | String:101:<aaaaaaaaaaaaaaaaaaaaaaaaaa> String:199:aaaaaaaaaaaaaaaaaaaaaaaaaaaa String:105:(aaaaaaaaaaaaaaaaaaaaaa)-end String:109:aaaaaaaaaaaaaaaaaa[abcdefgh] String:218:qqqqaaaaazzzzzzzzzzzzzzzzzzz String:221:wwwwaaaaaaaaaaaaaaaaaaaaaaa! String:221:aaaawwwwwwwwwwwwwwwwwwwwwwww String:211:(aaannnnnnnnnnnnnnnnnnnnnnnn String:211:[aaannnnnnnnnnnnnnnnnnnnnnnn String:121:/aaaaaa/zzzzzzzzzzzzzzzzzzz! String:102:<aaaaaaaaaaaaaaaaaaaaaaaaa>. | String:102:<aaaaaaaaaaaaaaaaaaaaaaaaaa> String:201:aaaaaaaaaaaaaaaaaaaaaaaaaaaa String:106:(aaaaaaaaaaaaaaaaaaaaaa)-end String:110:aaaaaaaaaaaaaaaaaa[abcdefgh] String:219:qqqqaaaaazzzzzzzzzzzzzzzzzzz String:222:wwwwaaaaaaaaaaaaaaaaaaaaaaa! String:222:aaaawwwwwwwwwwwwwwwwwwwwwwww String:212:(aaannnnnnnnnnnnnnnnnnnnnnnn String:212:[aaannnnnnnnnnnnnnnnnnnnnnnn String:122:/aaaaaa/zzzzzzzzzzzzzzzzzzz! String:103:<aaaaaaaaaaaaaaaaaaaaaaaaa>. | String:121:<aaaaaaaaaaaaaaaaaaaaaaaaaa> String:239:aaaaaaaaaaaaaaaaaaaaaaaaaaaa String:125:(aaaaaaaaaaaaaaaaaaaaaa)-end String:129:aaaaaaaaaaaaaaaaaa[abcdefgh] String:238:qqqqaaaaazzzzzzzzzzzzzzzzzzz String:241:wwwwaaaaaaaaaaaaaaaaaaaaaaa! String:241:aaaawwwwwwwwwwwwwwwwwwwwwwww String:231:(aaannnnnnnnnnnnnnnnnnnnnnnn String:231:[aaannnnnnnnnnnnnnnnnnnnnnnn String:141:/aaaaaa/zzzzzzzzzzzzzzzzzzz! String:122:<aaaaaaaaaaaaaaaaaaaaaaaaa>. | String:2:<><> String:1:?? String:6:()-e()-end String:10:[abc[abcdefgh] String:119:qqqqqqqqqzzzzzzzzzzzzzzzzzzz String:122:wwwwwwwwwwwwwwwwwwwwwwwwwww! String:122:awwwwwwwwwwwwwwwwwwwwwwwwwww String:112:()mmnnnnnnnnnnnnnnnnnnnnnnnn String:112:[]mmnnnnnnnnnnnnnnnnnnnnnnnn String:22://zz//zzzzzzzzzzzzzzzzzzz! String:3:<>.<>. | String:6:<Tru<True> String:9:TrueTrue?True String:10:(Tru(True)-end String:14:TrueTrue[abcdefgh] String:123:qqqqqTruezzzzzzzzzzzzzzzzzzz String:126:wwwwwwwwwwwwwwwwwwwwwwwTrue! String:126:aTruwwwwwwwwwwwwwwwwwwwwwwww String:116:(Trunnnnnnnnnnnnnnnnnnnnnnnn String:116:[Trunnnnnnnnnnnnnnnnnnnnnnnn String:26:/Trurue/zzzzzzzzzzzzzzzzzzz! String:7:<Tru<True>. | String:5:<2.5<2.5> String:7:2.5?2.5?2.5 String:9:(2.5(2.5)-end String:13:2.5[2.5[abcdefgh] String:122:qqqqqq2.5zzzzzzzzzzzzzzzzzzz String:125:wwwwwwwwwwwwwwwwwwwwwwww2.5! String:125:a2.5wwwwwwwwwwwwwwwwwwwwwwww String:115:(2.5nnnnnnnnnnnnnnnnnnnnnnnn String:115:[2.5nnnnnnnnnnnnnnnnnnnnnnnn String:25:/2.52.5/zzzzzzzzzzzzzzzzzzz! String:6:<2.5<2.5>. | String:2:<><> String:1:?? String:6:()-e()-end String:10:[abc[abcdefgh] String:119:qqqqqqqqqzzzzzzzzzzzzzzzzzzz String:122:wwwwwwwwwwwwwwwwwwwwwwwwwww! String:122:awwwwwwwwwwwwwwwwwwwwwwwwwww String:112:()mmnnnnnnnnnnnnnnnnnnnnnnnn String:112:[]mmnnnnnnnnnnnnnnnnnnnnnnnn String:22://zz//zzzzzzzzzzzzzzzzzzz! String:3:<>.<>. | "
