On Error Resume Next
Execute "i = 0 : Do : i = i + 1 : Loop Until i = 3"
out.Write "until " & i & " " & Err.Number
Execute "j = 5 : Do : j = j - 1 : Loop While j > 2"
out.Write "while " & j & " " & Err.Number
Execute "Do : Loop Until 1 / 0"
out.Write "failing " & Err.Number
Err.Clear
n = 0
Do
n = n + 1
Loop Until n = 4
'== expected
' why: a Loop Until or Loop While that ends the text (an Execute text, the script itself) and finds its loop over ends the run there, as a line feed after it would.
' hr: S_OK
' output: until 3 0,while 2 0,failing 11
' fast paths: same both ways
