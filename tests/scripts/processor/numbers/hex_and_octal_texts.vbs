On Error Resume Next
Dim r, t, s, i, h, decoded
Sub Show(label)
  out.Write label & "=" & r & " " & TypeName(r) & "/" & Err.Number
  Err.Clear
End Sub
' Conversions of "&H" texts with 1, 2, 8, 16 and 17 digits and of "&O" texts.
r = "k" : r = CLng("&H41") : Show "CLng &H41"
r = "k" : r = CLng("&h41") : Show "CLng &h41"
r = "k" : r = CByte("&HFF") : Show "CByte &HFF"
r = "k" : r = CByte("&H100") : Show "CByte &H100"
r = "k" : r = CLng("&o17") : Show "CLng &o17"
r = "k" : r = CLng("&O17") : Show "CLng &O17"
r = "k" : r = CDbl("&H10") : Show "CDbl &H10"
r = "k" : r = CDbl(" &HA ") : Show "CDbl blanks &HA"
r = "k" : r = CInt("&H7FFF") : Show "CInt &H7FFF"
r = "k" : r = CInt("&HFFFF") : Show "CInt &HFFFF"
r = "k" : r = CLng("&H7FFFFFFF") : Show "CLng &H7FFFFFFF"
r = "k" : r = CLng("&HFFFFFFFF") : Show "CLng &HFFFFFFFF"
r = "k" : r = CLng("&H80000000") : Show "CLng &H80000000"
r = "k" : r = CLngLng("&HFFFFFFFF") : Show "CLngLng &HFFFFFFFF"
r = "k" : r = CLngLng("&H" & String(16, "F")) : Show "CLngLng 16 F"
r = "k" : r = CLngLng("&h7fffffffffffffff") : Show "CLngLng highest"
r = "k" : r = CLng("&H" & String(17, "F")) : Show "CLng 17 F"
r = "k" : r = CDbl("&H" & String(17, "F")) : Show "CDbl 17 F"
r = "k" : r = CLng("0x10") : Show "CLng 0x10"
r = "k" : r = CLng("&HG1") : Show "CLng &HG1"
r = "k" : r = CLng("&H") : Show "CLng &H"
r = "k" : r = CLng("-&H10") : Show "CLng -&H10"
r = "k" : r = CLng("&O8") : Show "CLng &O8"
' IsNumeric.
For Each t In Array("&H2001", "&h2001", " &HFF ", "&O17", "&H" & String(16, "F"), "&H" & String(17, "F"), "&HG1", "&H", "0x10", "&H1.5")
  out.Write "[" & t & "]" & IsNumeric(t)
Next
' Operators and comparisons.
r = "k" : r = "&H10" + 0 : Show "&H10 + 0"
r = "k" : r = "&H10" * 2 : Show "&H10 * 2"
r = "k" : r = 1 - "&o7" : Show "1 - &o7"
r = "k" : r = "&H11" Mod 4 : Show "&H11 Mod 4"
r = "k" : r = ("&H" & String(17, "F")) + 1 : Show "17 F + 1"
r = "k" : r = "&HG1" + 1 : Show "&HG1 + 1"
r = "k" : r = ("&H10" = 16) : Show "&H10 = 16"
' Built-in arguments: the line of every hex decoder.
s = "%41%62%7e"
decoded = ""
For i = 1 To Len(s) Step 3
  decoded = decoded & Chr("&h" & Mid(s, i + 1, 2))
Next
r = decoded : Show "decoded"
r = "k" : r = Chr("&H" & "4A") : Show "Chr &H4A"
r = "k" : r = Left("abcdef", "&H3") : Show "Left &H3"
r = "k" : r = Chr("&HZZ") : Show "Chr &HZZ"
s = "%u2001x"
h = Mid(s, 3, 4)
If IsNumeric("&H" & h) Then r = AscW(ChrW("&H" & h)) Else r = "undecoded"
Show "unescape"

'== expected
' why: "&H" and "&O" texts read as their literals do wherever a text is read as a number (up to 4 hex digits 16 bits wide, up to 8 32 bits, then 64), CInt and CLng take them in their own width (CLng("&HFFFFFFFF") is -1); more than 16 hex digits overflow, and anything else (0x10, a sign, a bad digit) is still no number.
' fast paths: same both ways, fused
' output: "CLng &H41=65 Long/0,CLng &h41=65 Long/0,CByte &HFF=255 Byte/0,CByte &H100=k String/6,CLng &o17=15 Long/0,CLng &O17=15 Long/0,CDbl &H10=16 Double/0,CDbl blanks &HA=10 Double/0,CInt &H7FFF=32767 Integer/0,CInt &HFFFF=-1 Integer/0,CLng &H7FFFFFFF=2147483647 Long/0,CLng &HFFFFFFFF=-1 Long/0,CLng &H80000000=-2147483648 Long/0,CLngLng &HFFFFFFFF=-1 Integer/0,CLngLng 16 F=-1 Integer/0,CLngLng highest=9223372036854775807 Double/0,CLng 17 F=k String/6,CDbl 17 F=k String/6,CLng 0x10=k String/13,CLng &HG1=k String/13,CLng &H=k String/13,CLng -&H10=k String/13,CLng &O8=k String/13,[&H2001]True,[&h2001]True,[ &HFF ]True,[&O17]True,[&HFFFFFFFFFFFFFFFF]True,[&HFFFFFFFFFFFFFFFFF]False,[&HG1]False,[&H]False,[0x10]False,[&H1.5]False,&H10 + 0=16 Integer/0,&H10 * 2=32 Double/0,1 - &o7=-6 Double/0,&H11 Mod 4=1 Integer/0,17 F + 1=k String/6,&HG1 + 1=k String/13,&H10 = 16=True Boolean/0,decoded=Ab~ String/0,Chr &H4A=J String/0,Left &H3=abc String/0,Chr &HZZ=k String/13,unescape=8193 Integer/0"
