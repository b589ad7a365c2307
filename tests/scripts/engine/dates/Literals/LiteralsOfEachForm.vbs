out.Write #2024/03/15# & "|" & #2024-3-5# & "|" & #2024-03-15T10:30# & "|" & #2024/03/16 10:30:00.6#
out.Write "|" & # 2024-03-16 7:05 # & "|" & #10:30:00# & "|" & Year(#2024/03/15#)
Const D = #2024-12-31 23:59:59#
out.Write "|" & D

'== expected
' why: every form date text takes is a literal too, blanks inside the hashes included.
' hr: S_OK
' errors: none
' output: 2024/03/15|2024/03/05|2024/03/15 10:30:00|2024/03/16 10:30:01|2024/03/16 07:05:00|10:30:00|2024|2024/12/31 23:59:59
