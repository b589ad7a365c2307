out.Nope
'== expected
' links: @ext|.|@
