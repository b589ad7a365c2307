' Characters past ASCII as {hex}, so that the output shows them plainly.
Function Visible(s)
  Dim i, c
  For i = 1 To Len(s)
    c = Mid(s, i, 1)
    If AscW(c) > 126 Then c = "{" & Hex(AscW(c)) & "}"
    Visible = Visible & c
  Next
End Function
Function Sample(lcid)
  Dim s, i, t, d
  SetLocale lcid
  d = #3/15/2024 2:05:09 PM#
  s = GetLocale() & "|" & d & "|" & 1234.5 & "|" & FormatNumber(1234567.891, 2) & "|" & FormatCurrency(-1234.5)
  s = s & "|" & FormatDateTime(d, vbLongDate) & "|" & MonthName(3) & "|" & WeekdayName(1)
  ' Texts written under the locale read back under it, in a loop the fast
  ' paths take: arithmetic, conditions and conversions on the texts.
  t = 0
  For i = 1 To 3
    t = t + CStr(i + 0.25) * 2
    If CDbl(CStr(i / 2)) > 1 Then t = t + 1
  Next
  s = s & "|" & t & "|" & CDbl(CStr(0.5)) & "|" & IsNumeric(CStr(1.5)) & "|" & (CDate(CStr(d)) = d)
  Sample = Visible(s)
End Function
Dim lcid
For Each lcid In Array(2048, 1033, 2057, 1031, 1036, 1040, 1043, 1046, 3082, 1034)
  out.Write Sample(lcid)
Next
SetLocale 1031
out.Write CDbl("1,5") & " " & CDbl("1.234") & " " & IsNumeric("1.234,5") & " " & IsDate("31.12.2024") & " " & Month(CDate("1.2.2024"))
SetLocale 2057
out.Write Month(CDate("15/03/2024")) & " " & FormatDateTime(CDate("15/03/2024"), 2) & " " & IsDate("31/12/2024") & " " & CDate("2024-03-15")
SetLocale 1033
out.Write IsDate("31/12/2024") & " " & CLng("1,234") & " " & ("1,5" + 1)
Dim previous : previous = SetLocale(0)
out.Write previous & " " & GetLocale() & " " & 1.5
On Error Resume Next
SetLocale 1031
SetLocale 9999
out.Write Err.Number & " " & GetLocale() & " " & 2.5

'== expected
' why: each locale writes and reads its own dates, numbers, amounts and names, on the fast paths as on the general path; an LCID outside the table is error 5 and the locale stays
' fast paths: same both ways, fused, builtins
' output: 2048|2024/03/15 14:05:09|1234.5|1234567.89|-$1234.50|Friday, March 15, 2024|March|Sunday|14.5|0.5|True|True,1033|3/15/2024 2:05:09 PM|1234.5|1,234,567.89|($1,234.50)|Friday, March 15, 2024|March|Sunday|14.5|0.5|True|True,2057|15/03/2024 14:05:09|1234.5|1,234,567.89|-{A3}1,234.50|15 March 2024|March|Sunday|14.5|0.5|True|True,1031|15.03.2024 14:05:09|1234,5|1.234.567,89|-1.234,50 {20AC}|Freitag, 15. M{E4}rz 2024|M{E4}rz|Sonntag|14,5|0,5|True|True,1036|15/03/2024 14:05:09|1234,5|1{A0}234{A0}567,89|-1{A0}234,50{A0}{20AC}|vendredi 15 mars 2024|mars|dimanche|14,5|0,5|True|True,1040|15/03/2024 14:05:09|1234,5|1.234.567,89|-{20AC} 1.234,50|venerd{EC} 15 marzo 2024|marzo|domenica|14,5|0,5|True|True,1043|15-3-2024 14:05:09|1234,5|1.234.567,89|{20AC} -1.234,50|vrijdag 15 maart 2024|maart|zondag|14,5|0,5|True|True,1046|15/03/2024 14:05:09|1234,5|1.234.567,89|-R$ 1.234,50|sexta-feira, 15 de mar{E7}o de 2024|mar{E7}o|domingo|14,5|0,5|True|True,3082|15/03/2024 14:05:09|1234,5|1.234.567,89|-1.234,50 {20AC}|viernes, 15 de marzo de 2024|marzo|domingo|14,5|0,5|True|True,1034|15/03/2024 14:05:09|1234,5|1.234.567,89|-1.234,50 {20AC}|viernes, 15 de marzo de 2024|marzo|domingo|14,5|0,5|True|True,1,5 1234 True True 2,3 15/03/2024 True 15/03/2024,False 1234 16,1033 2048 1.5,5 1031 2,5
