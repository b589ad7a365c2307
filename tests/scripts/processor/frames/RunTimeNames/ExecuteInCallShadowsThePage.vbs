g = "page"
Function F(own)
 If own Then Execute "Dim g : g = ""execute"""
 F = g
End Function
out.Write F(False), F(True), F(False), g

'== expected
' output: page execute page page
' fast paths: same both ways
' why: a variable that Execute declares inside a call hides the page's for that call only, even where the name was found in the page before
