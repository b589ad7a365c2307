OUT.write
'== expected
' links: @ext|@noop|@extdisp
