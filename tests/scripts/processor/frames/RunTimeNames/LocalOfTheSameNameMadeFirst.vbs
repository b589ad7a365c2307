Function F()
 F = TypeName(g)
 g = "local"
 F = F & "/" & g
End Function
out.Write F()
out.Write TypeName(g)
g = "page"
out.Write F()
out.Write g

'== expected
' output: Empty/local,Empty,String/local,local
' fast paths: same both ways
' why: a name the call makes while the page has none stays the call's; the next call, after the page made it, reads and assigns the page's
