x = y?.Len
'== expected
' links: @|=|@|?.|@
