x = out.Count(1)
'== expected
' hr: DISP_E_BADPARAMCOUNT
' err: number 450, scode 520, description "Wrong number of arguments or invalid property assignment", line 1
