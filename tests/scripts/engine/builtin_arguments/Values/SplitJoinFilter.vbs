Show UBound(Split("")) & "|" & UBound(Split("", ",")) & "|" & UBound(Split(Empty, ",")) & "|" & UBound(Split(Null)) & "|" & UBound(Split(Obj(Empty), ","))
a = Split(Obj("1,2"), ",") : Show UBound(a) & "|" & Join(a, 0) & "|" & Join(Split(12321, 2), "-")
Show Join(Filter(Array(1, 12, "x1", 2.5, True), 1), " ")
Show UBound(Filter(Array(Empty, Null, "a"), "")) & "|" & Join(Filter(Array("a", 5), 5, False), "")
x = 0 : x = Filter(Array("a", Array(1)), "a") : Show x
x = 0 : x = Split("a b", " ", Null) : Show x

'== expected
' why: Arrays: Split of the empty text has no elements, Filter reads elements as text (True as "True"), a Null count is error 94.
' prelude: show_values.vbs
' hr: S_OK
' errors: none
' output: [-1|-1|-1|-1|-1];[1|102|1-3-1];[1 12 x1];[2|a];E13;E94;
