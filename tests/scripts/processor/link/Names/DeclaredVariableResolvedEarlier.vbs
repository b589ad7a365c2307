Dim v
v = 1
'== expected
' links: @dim|=|@literal
