Dim s, a(1), called
Function F()
called = called + 1
F = "f"
End Function
Function Fails()
Err.Raise 5, "src", "failed in the chain"
Fails = "x"
End Function
On Error Resume Next
s = "a"
s = s & "-" & Fails() & "-"
out.Write s, Err.Number
Err.Clear
s = "b"
s = s & "-" & a & F() & "-"
out.Write s, Err.Number, called
Err.Clear
s = "c"
s = s & "-" & F() & a & "-"
out.Write s, Err.Number, called
Err.Clear
s = "d"
s = s & "-" & F() & "-" & Fails()
out.Write s, Err.Number, called
On Error Goto 0
s = "e"
s = s & "-" & F() & "-" & a
out.Write "not reached"

'== expected
' why: a failure anywhere in the chain leaves V as it was, an operand that cannot become text fails before a call after it runs, and the uncaught error names the chain's line.
' fast paths: same both ways, appends
' err: number 13, line 28
' output: "a 5,b 13 ,c 13 1,d 5 2"
