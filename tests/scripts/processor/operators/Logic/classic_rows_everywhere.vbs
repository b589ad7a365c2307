' The rows of the language that classic pages rely on, each named: written
' as page code, then as Eval text in a procedure and in a class method;
' the statement rows as page code and as Execute text in each of them.
Dim x, flags, byte1, five, total, crc, v, s, r, i, exprs, names, stmts, snames
x = Null : flags = 6 : byte1 = 13 : five = 5 : total = 5 : crc = &HEDB88320
Sub AddOne(n)
  n = n + 1
End Sub
Function Shown(value, e)
  If e <> 0 Then
    Shown = "#" & e
  ElseIf IsNull(value) Then
    Shown = "Null"
  Else
    Shown = value & ":" & TypeName(value)
  End If
End Function
exprs = Split("IsNull(x) Or x = """"~True Or Null~False And Null~True And Null~Not Null~0 And Null~-1 Or Null~Null Imp True~Null Xor False~byte1 And 3~five Or 256~Asc(""A"") Xor 32~Not 5~flags And 4~&HFF And 15~Not CByte(5)~True Eqv False~5 Imp 3~True Or False And False Xor True Eqv False Imp False~VarType(2.5 And 3)~""abc"" And 1~&HFFFF~&H8000~&H80000000~&HFFFFFFFF~&H10000~&O177777~CInt(""&H8BD5"")~CLng(""&HFFFF"")~CLng(""&HFFFFFFFF"")~(crc And &H80000000) < 0~total + Null~Null / 0~Null & Null~Len(Null)~Left(Null, 3)~Year(Null)~Trim(x) = """"~CStr(Null)~CLng(Null)~VarType(5)~TypeName(5)~VarType(100000)~TypeName(3000000000)~VarType(five) = vbInteger~Hex(-1)~Hex(CInt(-1))~Hex(CLng(-5145))~Oct(-1)~CStr(True)~(3 > 2) & """"~LCase(False)~Len(True)~-2 ^ 2~Len(vbNewLine)~Round(2.5)~Round(0.125, 2)~Round(-1.5)", "~")
names = Split("NullOrTest~TrueOrNull~FalseAndNull~TrueAndNull~NotNull~ZeroAndNull~MinusOneOrNull~NullImpTrue~NullXorFalse~ByteMask~OrBit~AscXor~NotFive~FlagTest~HexMask~NotByte~Eqv~ImpNumbers~Precedence~TypeOfDoubleAnd~TextAnd~HexFFFF~Hex8000~Hex80000000~HexFFFFFFFF~Hex10000~Octal~CIntHexText~CLngHexFFFF~CLngHexFFFFFFFF~SignBit~NullPlus~NullOverZero~NullJoin~LenNull~LeftNull~YearNull~TrimNull~CStrNull~CLngNull~VarTypeFive~TypeNameFive~VarTypeLong~TypeNameBig~JsonWriterCase~HexMinusOne~HexCIntMinusOne~HexCLng~OctMinusOne~CStrTrue~Comparison~LCaseFalse~LenTrue~MinusPower~NewLine~RoundHalf~RoundDigits~RoundNegative", "~")
stmts = Split("v = 1 : AddOne (v) : s = v~v = 1 : Call AddOne((v)) : s = v~v = 1 : Call AddOne(v) : s = v~total = 5 : total = total + Null : s = total~v = 1 : inClass.Bump (v) : s = v~v = 1 : inClass.Bump v : s = v", "~")
snames = Split("ParenArgument~CallParenArgument~CallByReference~NullTotal~MethodParenArgument~MethodByReference", "~")

' Eval of every row and Execute of every statement row, where it is called.
Function Evaluated(where)
  Dim i, got, line
  On Error Resume Next
  line = where
  For i = 0 To UBound(exprs)
    got = Empty : got = Eval(exprs(i))
    line = line & " " & names(i) & "=" & Shown(got, Err.Number)
    Err.Clear
  Next
  For i = 0 To UBound(stmts)
    s = Empty : Execute stmts(i)
    line = line & " " & snames(i) & "=" & Shown(s, Err.Number)
    Err.Clear
  Next
  Evaluated = line
End Function

Class Checker
  Function Run()
    Run = Evaluated("method")
  End Function
  Sub Bump(n)
    n = n + 1
  End Sub
End Class
Dim inClass
Set inClass = New Checker

On Error Resume Next
r = "page"
v = Empty : v = IsNull(x) Or x = "" : r = r & " NullOrTest=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = True Or Null : r = r & " TrueOrNull=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = False And Null : r = r & " FalseAndNull=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = True And Null : r = r & " TrueAndNull=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = Not Null : r = r & " NotNull=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = 0 And Null : r = r & " ZeroAndNull=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = -1 Or Null : r = r & " MinusOneOrNull=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = Null Imp True : r = r & " NullImpTrue=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = Null Xor False : r = r & " NullXorFalse=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = byte1 And 3 : r = r & " ByteMask=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = five Or 256 : r = r & " OrBit=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = Asc("A") Xor 32 : r = r & " AscXor=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = Not 5 : r = r & " NotFive=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = flags And 4 : r = r & " FlagTest=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = &HFF And 15 : r = r & " HexMask=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = Not CByte(5) : r = r & " NotByte=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = True Eqv False : r = r & " Eqv=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = 5 Imp 3 : r = r & " ImpNumbers=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = True Or False And False Xor True Eqv False Imp False : r = r & " Precedence=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = VarType(2.5 And 3) : r = r & " TypeOfDoubleAnd=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = "abc" And 1 : r = r & " TextAnd=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = &HFFFF : r = r & " HexFFFF=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = &H8000 : r = r & " Hex8000=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = &H80000000 : r = r & " Hex80000000=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = &HFFFFFFFF : r = r & " HexFFFFFFFF=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = &H10000 : r = r & " Hex10000=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = &O177777 : r = r & " Octal=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = CInt("&H8BD5") : r = r & " CIntHexText=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = CLng("&HFFFF") : r = r & " CLngHexFFFF=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = CLng("&HFFFFFFFF") : r = r & " CLngHexFFFFFFFF=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = (crc And &H80000000) < 0 : r = r & " SignBit=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = total + Null : r = r & " NullPlus=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = Null / 0 : r = r & " NullOverZero=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = Null & Null : r = r & " NullJoin=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = Len(Null) : r = r & " LenNull=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = Left(Null, 3) : r = r & " LeftNull=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = Year(Null) : r = r & " YearNull=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = Trim(x) = "" : r = r & " TrimNull=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = CStr(Null) : r = r & " CStrNull=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = CLng(Null) : r = r & " CLngNull=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = VarType(5) : r = r & " VarTypeFive=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = TypeName(5) : r = r & " TypeNameFive=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = VarType(100000) : r = r & " VarTypeLong=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = TypeName(3000000000) : r = r & " TypeNameBig=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = VarType(five) = vbInteger : r = r & " JsonWriterCase=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = Hex(-1) : r = r & " HexMinusOne=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = Hex(CInt(-1)) : r = r & " HexCIntMinusOne=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = Hex(CLng(-5145)) : r = r & " HexCLng=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = Oct(-1) : r = r & " OctMinusOne=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = CStr(True) : r = r & " CStrTrue=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = (3 > 2) & "" : r = r & " Comparison=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = LCase(False) : r = r & " LCaseFalse=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = Len(True) : r = r & " LenTrue=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = -2 ^ 2 : r = r & " MinusPower=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = Len(vbNewLine) : r = r & " NewLine=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = Round(2.5) : r = r & " RoundHalf=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = Round(0.125, 2) : r = r & " RoundDigits=" & Shown(v, Err.Number) : Err.Clear
v = Empty : v = Round(-1.5) : r = r & " RoundNegative=" & Shown(v, Err.Number) : Err.Clear
s = Empty : v = 1 : AddOne (v) : s = v : r = r & " ParenArgument=" & Shown(s, Err.Number) : Err.Clear
s = Empty : v = 1 : Call AddOne((v)) : s = v : r = r & " CallParenArgument=" & Shown(s, Err.Number) : Err.Clear
s = Empty : v = 1 : Call AddOne(v) : s = v : r = r & " CallByReference=" & Shown(s, Err.Number) : Err.Clear
s = Empty : total = 5 : total = total + Null : s = total : r = r & " NullTotal=" & Shown(s, Err.Number) : Err.Clear
s = Empty : v = 1 : inClass.Bump (v) : s = v : r = r & " MethodParenArgument=" & Shown(s, Err.Number) : Err.Clear
s = Empty : v = 1 : inClass.Bump v : s = v : r = r & " MethodByReference=" & Shown(s, Err.Number) : Err.Clear
out.Write r
out.Write Evaluated("procedure")
out.Write inClass.Run()

'== expected
' why: Null in logic, bitwise operators on numbers, 16- and 32-bit hexadecimal, Null through arithmetic and the text built-ins, classic type names and widths, Booleans as words, ^ before a sign, vbNewLine, Round to even and arguments in their own parentheses by value: the same in page code, in Eval and Execute text, in a procedure and in a class method, on every path.
' fast paths: same both ways, fused
' output: page NullOrTest=True:Boolean TrueOrNull=True:Boolean FalseAndNull=False:Boolean TrueAndNull=Null NotNull=Null ZeroAndNull=0:Integer MinusOneOrNull=-1:Integer NullImpTrue=True:Boolean NullXorFalse=Null ByteMask=1:Integer OrBit=261:Integer AscXor=97:Integer NotFive=-6:Integer FlagTest=4:Integer HexMask=15:Integer NotByte=250:Byte Eqv=False:Boolean ImpNumbers=-5:Integer Precedence=False:Boolean TypeOfDoubleAnd=3:Integer TextAnd=#13 HexFFFF=-1:Integer Hex8000=-32768:Integer Hex80000000=-2147483648:Long HexFFFFFFFF=-1:Integer Hex10000=65536:Long Octal=-1:Integer CIntHexText=-29739:Integer CLngHexFFFF=65535:Long CLngHexFFFFFFFF=-1:Long SignBit=True:Boolean NullPlus=Null NullOverZero=Null NullJoin=Null LenNull=Null LeftNull=Null YearNull=Null TrimNull=Null CStrNull=#94 CLngNull=#94 VarTypeFive=2:Integer TypeNameFive=Integer:String VarTypeLong=3:Integer TypeNameBig=Double:String JsonWriterCase=True:Boolean HexMinusOne=FFFFFFFF:String HexCIntMinusOne=FFFF:String HexCLng=FFFFEBE7:String OctMinusOne=37777777777:String CStrTrue=True:String Comparison=True:String LCaseFalse=false:String LenTrue=4:Integer MinusPower=-4:Integer NewLine=2:Integer RoundHalf=2:Double RoundDigits=0.12:Double RoundNegative=-2:Double ParenArgument=1:Integer CallParenArgument=1:Integer CallByReference=2:Integer NullTotal=Null MethodParenArgument=1:Integer MethodByReference=2:Integer,procedure NullOrTest=True:Boolean TrueOrNull=True:Boolean FalseAndNull=False:Boolean TrueAndNull=Null NotNull=Null ZeroAndNull=0:Integer MinusOneOrNull=-1:Integer NullImpTrue=True:Boolean NullXorFalse=Null ByteMask=1:Integer OrBit=261:Integer AscXor=97:Integer NotFive=-6:Integer FlagTest=4:Integer HexMask=15:Integer NotByte=250:Byte Eqv=False:Boolean ImpNumbers=-5:Integer Precedence=False:Boolean TypeOfDoubleAnd=3:Integer TextAnd=#13 HexFFFF=-1:Integer Hex8000=-32768:Integer Hex80000000=-2147483648:Long HexFFFFFFFF=-1:Integer Hex10000=65536:Long Octal=-1:Integer CIntHexText=-29739:Integer CLngHexFFFF=65535:Long CLngHexFFFFFFFF=-1:Long SignBit=True:Boolean NullPlus=Null NullOverZero=Null NullJoin=Null LenNull=Null LeftNull=Null YearNull=Null TrimNull=Null CStrNull=#94 CLngNull=#94 VarTypeFive=2:Integer TypeNameFive=Integer:String VarTypeLong=3:Integer TypeNameBig=Double:String JsonWriterCase=True:Boolean HexMinusOne=FFFFFFFF:String HexCIntMinusOne=FFFF:String HexCLng=FFFFEBE7:String OctMinusOne=37777777777:String CStrTrue=True:String Comparison=True:String LCaseFalse=false:String LenTrue=4:Integer MinusPower=-4:Integer NewLine=2:Integer RoundHalf=2:Double RoundDigits=0.12:Double RoundNegative=-2:Double ParenArgument=1:Integer CallParenArgument=1:Integer CallByReference=2:Integer NullTotal=Null MethodParenArgument=1:Integer MethodByReference=2:Integer,method NullOrTest=True:Boolean TrueOrNull=True:Boolean FalseAndNull=False:Boolean TrueAndNull=Null NotNull=Null ZeroAndNull=0:Integer MinusOneOrNull=-1:Integer NullImpTrue=True:Boolean NullXorFalse=Null ByteMask=1:Integer OrBit=261:Integer AscXor=97:Integer NotFive=-6:Integer FlagTest=4:Integer HexMask=15:Integer NotByte=250:Byte Eqv=False:Boolean ImpNumbers=-5:Integer Precedence=False:Boolean TypeOfDoubleAnd=3:Integer TextAnd=#13 HexFFFF=-1:Integer Hex8000=-32768:Integer Hex80000000=-2147483648:Long HexFFFFFFFF=-1:Integer Hex10000=65536:Long Octal=-1:Integer CIntHexText=-29739:Integer CLngHexFFFF=65535:Long CLngHexFFFFFFFF=-1:Long SignBit=True:Boolean NullPlus=Null NullOverZero=Null NullJoin=Null LenNull=Null LeftNull=Null YearNull=Null TrimNull=Null CStrNull=#94 CLngNull=#94 VarTypeFive=2:Integer TypeNameFive=Integer:String VarTypeLong=3:Integer TypeNameBig=Double:String JsonWriterCase=True:Boolean HexMinusOne=FFFFFFFF:String HexCIntMinusOne=FFFF:String HexCLng=FFFFEBE7:String OctMinusOne=37777777777:String CStrTrue=True:String Comparison=True:String LCaseFalse=false:String LenTrue=4:Integer MinusPower=-4:Integer NewLine=2:Integer RoundHalf=2:Double RoundDigits=0.12:Double RoundNegative=-2:Double ParenArgument=1:Integer CallParenArgument=1:Integer CallByReference=2:Integer NullTotal=Null MethodParenArgument=1:Integer MethodByReference=2:Integer
