Dim deepest
Function Down(n)
deepest = n
Down = Down(n + 1)
End Function
Function Sum(n)
If n = 0 Then Sum = 0 Else Sum = n + Sum(n - 1)
End Function
out.Write Sum(100)
x = Down(1)
'== expected
' why: a recursion that stays below the frame limit returns; one that never stops ends the run with the full frame stack's error on the recursing line.
' hr: E_FAIL
' output: 5050
' err: scode 2, description "Out of stack space", line 4
