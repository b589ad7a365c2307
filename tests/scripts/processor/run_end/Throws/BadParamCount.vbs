x = out.Count(1)
'== expected
' hr: DISP_E_BADPARAMCOUNT
' err: number 450, scode 520, description "Bad param count", line 1
