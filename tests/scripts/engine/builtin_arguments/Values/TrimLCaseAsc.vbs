Show Trim(Obj(Empty)) & "|" & LTrim(7) & "|" & LCase(False) & "|" & Asc(5) & "|" & AscW(-1)
Show StrReverse(123) & "|" & StrComp(1, "1") & "|" & StrComp(Null, "")

'== expected
' why: Text parameters: Empty reads as "", Null gives Null (Trim, LCase, UCase, StrComp), other values as CStr writes them (a Boolean as "True" or "False").
' prelude: show_values.vbs
' hr: S_OK
' errors: none
' output: [|7|false|53|45];[321|0|];
