d = #2024/03/11#
out.Write Weekday(d) & Weekday(d, vbSunday) & Weekday(d, vbMonday) & Weekday(d, vbTuesday) & Weekday(d, vbSaturday) & Weekday(d, vbUseSystemDayOfWeek)
out.Write "|" & Weekday(#2024/03/17#, vbMonday) & Weekday(#2024/03/16#, vbSaturday) & Weekday("2024-03-11", 2.5)
On Error Resume Next
x = "kept"
x = Weekday(d, 8)
out.Write "|" & Err.Number & x
Err.Clear
x = Weekday(d, -1)
out.Write "|" & Err.Number & x

'== expected
' why: Weekday(d, first) counts from the first day given (a Monday is 1 from vbMonday, 7 from vbTuesday); a first day outside 0..7 is error 5.
' hr: S_OK
' errors: none
' output: 221732|711|5kept|5kept
