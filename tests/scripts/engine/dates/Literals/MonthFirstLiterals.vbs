out.Write Year(#3/15/2024#) & "|" & #3/15/2024# & "|" & #3/15/2024 2:05 PM# & "|" & #1/2/2003# & "|" & #12/31/99 11:59:59 pm#
out.Write "|" & # 3/5/24 12:00 AM # & "|" & #2:05 PM# & "|" & #14:05# & "|" & #12:30 am# & "|" & Month(#1/2/03#)
Const D = #2/29/2024 9:30#
out.Write "|" & D

'== expected
' why: classic's month-first literals read month first whatever the locale, with or without a time of day, AM or PM, and a year of two digits in the 1930-2029 window.
' hr: S_OK
' errors: none
' output: 2024|2024/03/15|2024/03/15 14:05:00|2003/01/02|1999/12/31 23:59:59|2024/03/05|14:05:00|14:05:00|00:30:00|1|2024/02/29 09:30:00
