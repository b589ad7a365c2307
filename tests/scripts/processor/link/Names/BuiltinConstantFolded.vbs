x = vbTextCompare
'== expected
' links: @|=|@literal
