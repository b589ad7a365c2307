out.Write
'== expected
' links: @ext|@noop|@extdisp
