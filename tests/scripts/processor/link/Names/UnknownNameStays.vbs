x = somethingElse
'== expected
' links: @|=|@
