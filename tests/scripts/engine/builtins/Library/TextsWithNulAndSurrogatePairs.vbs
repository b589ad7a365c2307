' A text shown with each NUL as "~" and each surrogate as {its code}.
Function V(t)
  Dim i, c, r
  r = ""
  For i = 1 To Len(t)
    c = AscW(Mid(t, i, 1))
    If c = 0 Then
      r = r & "~"
    ElseIf c >= 55296 And c <= 57343 Then
      r = r & "{" & Hex(c) & "}"
    Else
      r = r & Mid(t, i, 1)
    End If
  Next
  V = r
End Function
Sub Family(t, x)
  Show Len(t) & "," & InStr(t, x) & "," & InStr(t, "b") & "," & InStrRev(t, "a") & "," & InStrRev(t, x)
  Show V(Left(t, 2)) & "," & V(Right(t, 2)) & "," & V(Mid(t, 2)) & "," & V(Mid(t, 2, 1))
  Show V(UCase(t)) & "," & V(LCase(t)) & "," & V(StrReverse(t)) & "," & V(Trim(" " & t & " ")) & "," & Len(LTrim(t & " "))
  Show V(Replace(t, x, "0")) & "," & Len(Replace(t, "b", "''")) & "," & UBound(Split(t, x)) & "," & V(Join(Split(t, "b"), "+"))
  Show StrComp(t, "ab") & "," & StrComp(t, t & "") & "," & (t = "ab") & "," & (t = Left(t, 3)) & "," & (t < "ab" & x) & "," & UBound(Filter(Array(t, "ab"), x))
End Sub
N = Chr(0)
E = ChrW(128512)
For Each t In Array(N & "ab", "a" & N & "b", "ab" & N)
  Family t, N
Next
For Each t In Array(E & "ab", "a" & E & "b", "ab" & E)
  Family t, E
Next
Show Len(E) & "," & AscW(E) & "," & AscW(Left(E, 1)) & "," & AscW(Right(E, 1)) & "," & (E = ChrW(55357) & ChrW(56832)) & "," & Len(ChrW(65535)) & "," & Len(ChrW(65536)) & "," & AscW(ChrW(1114111))
Show Asc(N) & "," & AscW(N) & "," & Len(String(3, N)) & "," & Len(N & N) & "," & (N = "") & "," & (N & "a" = "a")

'== expected
' why: A NUL and a surrogate pair at the start, middle and end of a text go through every built-in family as ordinary characters: measured, cut, searched, replaced, split, joined, compared.
' prelude: show_values.vbs
' hr: S_OK
' errors: none
' output: [3,1,3,2,1];[~a,ab,ab,a];[~AB,~ab,ba~,~ab,4];[0ab,4,1,~a+];[-1,0,False,True,True,0];[3,2,3,1,2];[a~,~b,~b,~];[A~B,a~b,b~a,a~b,4];[a0b,4,1,a~+];[-1,0,False,True,True,0];[3,3,2,1,3];[ab,b~,b~,b];[AB~,ab~,~ba,ab~,4];[ab0,4,1,a+~];[1,0,False,True,False,0];[4,1,4,3,1];[{D83D}{DE00},ab,{DE00}ab,{DE00}];[{D83D}{DE00}AB,{D83D}{DE00}ab,ba{DE00}{D83D},{D83D}{DE00}ab,5];[0ab,5,1,{D83D}{DE00}a+];[1,0,False,False,False,0];[4,2,4,1,2];[a{D83D},{DE00}b,{D83D}{DE00}b,{D83D}];[A{D83D}{DE00}B,a{D83D}{DE00}b,b{DE00}{D83D}a,a{D83D}{DE00}b,5];[a0b,5,1,a{D83D}{DE00}+];[1,0,False,False,False,0];[4,3,2,1,3];[ab,{D83D}{DE00},b{D83D}{DE00},b];[AB{D83D}{DE00},ab{D83D}{DE00},{DE00}{D83D}ba,ab{D83D}{DE00},5];[ab0,5,1,a+{D83D}{DE00}];[1,0,False,False,False,0];[2,128512,55357,56832,True,1,2,1114111];[0,0,3,2,False,False];
