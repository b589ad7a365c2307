Sub T(name, v)
  out.Write name & "=" & v
End Sub
T "month 13", DateSerial(2024, 13, 0)
T "two-digit year past February", DateSerial(24, 2, 30)
T "year 45", DateSerial(45, 1, 1)
T "year 29", DateSerial(29, 1, 1)
T "day 0 of March, leap year", DateSerial(2024, 3, 0)
T "day 0 of March, common year", DateSerial(2023, 3, 0)
T "negative month", DateSerial(2024, -1, 15)
T "time past midnight", TimeSerial(25, -1, 0)
T "negative seconds", TimeSerial(12, 0, -30)
T "d", DateDiff("d", #1/1/2024#, #3/1/2024#)
T "d backwards", DateDiff("d", #3/1/2024#, #1/1/2024#)
T "d counts midnights", DateDiff("d", #1/1/2024 11:59 PM#, #1/2/2024 12:01 AM#)
T "yyyy", DateDiff("yyyy", #12/31/2023#, #1/1/2024#)
T "q", DateDiff("q", #3/31/2024#, #4/1/2024#)
T "m", DateDiff("m", #1/31/2024#, #2/1/2024#)
T "y", DateDiff("y", #1/1/2024#, #12/31/2024#)
T "w", DateDiff("w", #1/1/2024#, #1/15/2024#)
T "w short of a week", DateDiff("w", #1/1/2024#, #1/7/2024#)
T "ww", DateDiff("ww", #1/6/2024#, #1/7/2024#)
T "ww from Monday", DateDiff("ww", #1/6/2024#, #1/7/2024#, vbMonday)
T "h", DateDiff("h", #1/1/2024 11:59 PM#, #1/2/2024 12:01 AM#)
T "n", DateDiff("n", #1/1/2024 10:00:59 AM#, #1/1/2024 10:01:00 AM#)
T "s", DateDiff("s", #1/1/2024#, #1/2/2024#)
T "interval case", DateDiff("YYYY", #1/1/2000#, #1/1/2024#)
T "part q", DatePart("q", #8/15/2024#)
T "part ww", DatePart("ww", #1/1/2024#)
T "part y", DatePart("y", #3/1/2024#)
T "part y leap end", DatePart("y", #12/31/2024#)
T "part w", DatePart("w", #3/15/2024#)
T "part w from Monday", DatePart("w", #3/15/2024#, vbMonday)
T "part h n s", DatePart("h", #2:05:09 PM#) & ":" & DatePart("n", #2:05:09 PM#) & ":" & DatePart("s", #2:05:09 PM#)
T "iso week of Dec 30", DatePart("ww", #12/30/2024#, vbMonday, vbFirstFourDays)
T "iso week of Jan 1 2021", DatePart("ww", #1/1/2021#, vbMonday, vbFirstFourDays)
T "iso week of Dec 31 2026", DatePart("ww", #12/31/2026#, vbMonday, vbFirstFourDays)
T "first full week, Jan 6 in the last week of 2023", DatePart("ww", #1/6/2024#, vbSunday, vbFirstFullWeek)
T "DateValue of a text", DateValue("2024-03-15 10:00")
T "DateValue of a date", DateValue(#3/15/2024 10:00 AM#)
T "TimeValue h:mm", TimeValue("14:05")
T "TimeValue of a date", TimeValue(#3/15/2024 2:05:09 PM#)
On Error Resume Next
Dim r
r = DateDiff("x", #1/1/2024#, #1/2/2024#) : T "unknown interval", Err.Number : Err.Clear
r = DatePart("d", #1/1/2024#, 8) : T "first day out of range", Err.Number : Err.Clear
r = DateSerial(10000, 1, 1) : T "year past 9999", Err.Number : Err.Clear
r = DateValue("no date") : T "DateValue of a word", Err.Number : Err.Clear
r = TimeValue("25:99") : T "TimeValue out of range", Err.Number : Err.Clear
r = DateDiff("d", "nope", #1/1/2024#) : T "DateDiff of a word", Err.Number : Err.Clear

'== expected
' why: dates normalise and count as classic does: month ends, leap years, two-digit years, each interval and week rule, and errors 5 and 13 for what is out of range or no date
' fast paths: same both ways, fused, builtins
' output: month 13=2024/12/31,two-digit year past February=2024/03/01,year 45=1945/01/01,year 29=2029/01/01,day 0 of March, leap year=2024/02/29,day 0 of March, common year=2023/02/28,negative month=2023/11/15,time past midnight=1899/12/31 00:59:00,negative seconds=11:59:30,d=60,d backwards=-60,d counts midnights=1,yyyy=1,q=1,m=1,y=365,w=2,w short of a week=0,ww=1,ww from Monday=0,h=1,n=1,s=86400,interval case=24,part q=3,part ww=1,part y=61,part y leap end=366,part w=6,part w from Monday=5,part h n s=14:5:9,iso week of Dec 30=1,iso week of Jan 1 2021=53,iso week of Dec 31 2026=53,first full week, Jan 6 in the last week of 2023=53,DateValue of a text=2024/03/15,DateValue of a date=2024/03/15,TimeValue h:mm=14:05:00,TimeValue of a date=14:05:09,unknown interval=5,first day out of range=5,year past 9999=5,DateValue of a word=13,TimeValue out of range=13,DateDiff of a word=13
