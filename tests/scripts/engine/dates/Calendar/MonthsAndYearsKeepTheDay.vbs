out.Write DateAdd("m", 1, #2024/01/31#) & "|" & DateAdd("m", -1, #2024/03/31#) & "|" & DateAdd("yyyy", 1, #2024/02/29#)
out.Write "|" & DateAdd("q", 1, #2023/11/30 08:15:00#) & "|" & DateAdd("m", 1, #2023/01/31#) & "|" & DateAdd("yyyy", -4, #2024/02/29#)
out.Write "|" & DateAdd("m", 2, #2024/01/31#) & "|" & DateAdd("m", 1, #2024/01/15#) & "|" & DateAdd("m", 12, #2023/12/31#)
out.Write "|" & DateAdd("d", 1, #2024/01/31#) & "|" & DateAdd("m", -13, #2024/03/31#)

'== expected
' why: adding months, quarters or years keeps the day, or takes the month's last day when the day does not exist; days still count on across months.
' hr: S_OK
' errors: none
' output: 2024/02/29|2024/02/29|2025/02/28|2024/02/29 08:15:00|2023/02/28|2020/02/29|2024/03/31|2024/02/15|2024/12/31|2024/02/01|2023/02/28
