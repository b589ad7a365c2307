Show Trim(Obj(Empty)) & "|" & LTrim(7) & "|" & LCase(False) & "|" & Asc(5) & "|" & AscW(-1)
Show StrReverse(123) & "|" & StrComp(1, "1") & "|" & StrComp(Null, "")

'== expected
' why: Text parameters: Empty and Null read as "", other values as CStr writes them.
' prelude: show_values.vbs
' hr: S_OK
' errors: none
' output: [|7|0|53|45];[321|0|0];
