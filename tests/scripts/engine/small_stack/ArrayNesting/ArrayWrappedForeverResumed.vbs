On Error Resume Next
For i = 1 To 100000
 a = Array(a)
 If Err.Number <> 0 Then n = n + 1 : Err.Clear
Next
out.Write n & " " & UBound(a)

'== expected
' why: past the nesting limit each Array(a) fails with error 7, which On Error traps; a keeps the deepest array it could hold.
' stack: small
' hr: S_OK
' errors: none
' output: 99936 0
