On Error Resume Next
Dim o, i, v, r, vals
Set o = out
vals = Array(2.5, -0.0, 7, 2147483647, -2147483648, 2147483648, -2147483649, CInt(-3), CByte(200), 1E+300, "12", True, Null, Empty)
For i = 0 To UBound(vals)
v = vals(i)
r = "-"
r = "<" & CDbl(v) & "|" & TypeName(CDbl(v)) & "|" & CLng(v) & "|" & TypeName(CLng(v)) & "|" & CLng(o.Keep(v)) & "|" & (CDbl(o.Keep(v)) * 2) & ">"
out.Write i, r, Err.Number
Err.Clear
Next
v = 3
r = CLng(v) + CLng(v) * CDbl(v) & TypeName(CLng(v) + 1) & TypeName(CDbl(v) + 1)
out.Write r
v = "a <b>"
r = "[" & CStr(o.Keep(v)) & "|" & CStr(o.Keep(v)) & CStr(v) & "|" & Len(CStr(o.Keep(""))) & "|" & TypeName(CStr(o.Keep(7))) & "|" & CStr(o.Keep(2.5)) + 1 & "]"
out.Write r, v

'== expected
' why: CDbl and CLng of numbers of each kind, and CStr of texts an object gave or a variable holds, at both ends of CLng's range and past them, of an object's result and of values they take otherwise, give the values, types and failures the calls give.
' fast paths: same both ways, fused, members
' output: "0 <2.5|Double|2|Long|2|5> 0,1 <0|Double|0|Long|0|0> 0,2 <7|Double|7|Long|7|14> 0,3 <2147483647|Double|2147483647|Long|2147483647|4294967294> 0,4 <-2147483648|Double|-2147483648|Long|-2147483648|-4294967296> 0,5 - 6,6 - 6,7 <-3|Double|-3|Long|-3|-6> 0,8 <200|Double|200|Long|200|400> 0,9 - 6,10 <12|Double|12|Long|12|24> 0,11 - 5,12 - 94,13 <0|Double|0|Long|0|0> 0,12IntegerDouble,[a <b>|a <b>a <b>|0|String|3.5] a <b>"
