On Error Resume Next
Dim r
r = "k" : r = CInt(32767) : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = CInt(-32768) : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = CInt(32768) : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = CInt(-32769) : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = CInt(32767.5) : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = CInt(32766.5) : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = CInt(32767.6) : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = CInt(40000) : out.Write r & "/" & Err.Number & " " & Err.Description : Err.Clear
r = "k" : r = CInt("32768") : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = CInt(" -32768 ") : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = CByte(255) : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = CByte(256) : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = CByte(300) : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = CByte(-1) : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = CByte(-0.5) : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = CByte(255.5) : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = CByte("300") : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = CLng(2147483647) : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = CLng(-2147483648) : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = CLng(2147483648) : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = CLng(-2147483649) : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = CLng(3000000000) : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = CLng(2147483647.5) : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = CLng("2147483648") : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = CLng("1e30") : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = CLngLng(3000000000) : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = CLngLng(2.5) : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = CLngLng(-3.5) : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = CLngLng("9223372036854775807") : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = CLngLng("9223372036854775808") : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = CLngLng("-9223372036854775808") : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = CLngLng("-9223372036854775809") : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = CLngLng(1E19) : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = CLngLng(CInt(7)) : out.Write r & "/" & Err.Number : Err.Clear
r = "k" : r = CInt("abc") : out.Write r & "/" & Err.Number : Err.Clear
On Error GoTo 0
r = CByte(256)
out.Write "not reached"

'== expected
' why: CInt, CByte, CLng and CLngLng round halves to even, then a value outside their range is error 6 and the target keeps its value; CLngLng reaches 64 bits and no further on either side.
' fast paths: same both ways
' hr: failure
' output: "32767/0,-32768/0,k/6,k/6,k/6,32766/0,k/6,k/6 Overflow,k/6,-32768/0,255/0,k/6,k/6,k/6,0/0,k/6,k/6,2147483647/0,-2147483648/0,k/6,k/6,k/6,k/6,k/6,k/6,3000000000/0,2/0,-4/0,9223372036854775807/0,k/6,-9223372036854775808/0,k/6,k/6,7/0,k/13"
' err: number 6, description "Overflow", line 39
