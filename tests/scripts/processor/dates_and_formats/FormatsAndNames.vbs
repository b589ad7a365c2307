Sub T(name, v)
  out.Write name & "=[" & v & "]"
End Sub
Dim d, i, s
d = #3/15/2024 2:05:09 PM#
For i = 0 To 4 : T "FormatDateTime " & i, FormatDateTime(d, i) : Next
T "FormatDateTime of a day", FormatDateTime(#3/15/2024#)
T "FormatDateTime of a time", FormatDateTime(#2:05:09 PM#)
T "currency", FormatCurrency(1234.5)
T "currency negative", FormatCurrency(-1234.5)
T "currency no digits", FormatCurrency(1234.5, 0)
T "currency parentheses", FormatCurrency(-5, 2, True, True)
T "currency no leading zero", FormatCurrency(0.5, 2, False)
T "percent", FormatPercent(0.256, 1)
T "percent default digits", FormatPercent(1)
T "percent negative", FormatPercent(-0.5)
T "percent of a text", FormatPercent("0.125", 1)
T "arguments left out", FormatNumber(-0.1234, 2, , True) & " " & FormatCurrency(-5, , , False) & " " & FormatPercent(0.5, , False) & " " & WeekdayName(2, , vbMonday) & " " & DatePart("ww", #1/1/2024#, , vbFirstFullWeek)
T "MonthName", MonthName(3) & " " & MonthName(12, True)
T "WeekdayName", WeekdayName(6) & " " & WeekdayName(1, True) & " " & WeekdayName(1, False, vbMonday)
Dim a(2), b()
a(0) = "x" : a(2) = 3
Erase a
T "Erase fixed", UBound(a) & IsEmpty(a(0)) & IsEmpty(a(2))
ReDim b(4) : b(1) = "y"
Erase b
T "Erase dynamic", IsArray(b)
ReDim b(1) : b(0) = 7
T "ReDim after Erase", UBound(b) & b(0)
T "Escape", Escape("a b&c/é@*_+-.")
T "Escape wide", Escape(ChrW(8364))
T "Unescape", AscW(Unescape("%u00E9")) & Unescape("%41%2")
T "LenB", LenB("ab") & " " & LenB("")
T "CCur", CCur(12.34567) & " " & TypeName(CCur(1))
T "CCur half to even", CCur(0.03125) & " " & CCur(0.09375) & " " & CCur(-0.03125)
s = ""
For i = 1 To 3 : s = s & FormatCurrency(i * 1.25) & ";" : Next
T "currency in a loop", s
On Error Resume Next
Dim r
r = FormatDateTime(d, 5) : T "format 5", Err.Number : Err.Clear
r = FormatDateTime("no date") : T "format a word", Err.Number : Err.Clear
r = MonthName(13) : T "month 13", Err.Number : Err.Clear
r = WeekdayName(0) : T "weekday 0", Err.Number : Err.Clear
r = FormatCurrency("abc") : T "currency of a word", Err.Number : Err.Clear
Dim n : n = 5
Erase n : T "Erase of a number", Err.Number : Err.Clear

'== expected
' why: the format built-ins and names write the server's own forms by default, follow FormatNumber's options, and Erase clears a fixed array and unallocates a dynamic one
' fast paths: same both ways, fused, builtins
' output: FormatDateTime 0=[2024/03/15 14:05:09],FormatDateTime 1=[Friday, March 15, 2024],FormatDateTime 2=[2024/03/15],FormatDateTime 3=[14:05:09],FormatDateTime 4=[14:05],FormatDateTime of a day=[2024/03/15],FormatDateTime of a time=[14:05:09],currency=[$1234.50],currency negative=[-$1234.50],currency no digits=[$1235],currency parentheses=[($5.00)],currency no leading zero=[$.50],percent=[25.6%],percent default digits=[100.00%],percent negative=[-50.00%],percent of a text=[12.5%],arguments left out=[(0.12) -$5.00 50.00% Tuesday 53],MonthName=[March Dec],WeekdayName=[Friday Sun Monday],Erase fixed=[2TrueTrue],Erase dynamic=[True],ReDim after Erase=[17],Escape=[a%20b%26c/%E9@*_+-.],Escape wide=[%u20AC],Unescape=[233A%2],LenB=[4 0],CCur=[12.3457 Double],CCur half to even=[0.0312 0.0938 -0.0312],currency in a loop=[$1.25;$2.50;$3.75;],format 5=[5],format a word=[13],month 13=[5],weekday 0=[5],currency of a word=[13],Erase of a number=[13]
