x = Len
'== expected
' links: @|=|@env
