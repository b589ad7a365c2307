' SHA-1 as classic pages write it: big-endian 32-bit words in Longs, the
' rounds with AddUnsigned and RotateLeft, each word written as 8 hex digits.
Function sha1_F(t, b, c, d)
  If t < 20 Then
    sha1_F = (b And c) Or ((Not b) And d)
  ElseIf t < 40 Then
    sha1_F = b Xor c Xor d
  ElseIf t < 60 Then
    sha1_F = (b And c) Or (b And d) Or (c And d)
  Else
    sha1_F = b Xor c Xor d
  End If
End Function

Function sha1_K(t)
  If t < 20 Then
    sha1_K = &H5A827999
  ElseIf t < 40 Then
    sha1_K = &H6ED9EBA1
  ElseIf t < 60 Then
    sha1_K = &H8F1BBCDC
  Else
    sha1_K = &HCA62C1D6
  End If
End Function

' The message padded and cut into big-endian words, sixteen to a block.
Function BigEndianWords(sMessage)
  Dim lLength, lWords, words(), i, lWord, lBits
  lLength = Len(sMessage)
  lWords = ((lLength + 8) \ 64 + 1) * 16
  ReDim words(lWords - 1)
  For i = 0 To lLength - 1
    lWord = i \ 4
    lBits = (3 - (i Mod 4)) * 8
    words(lWord) = words(lWord) Or LShift(Asc(Mid(sMessage, i + 1, 1)), lBits)
  Next
  lWord = lLength \ 4
  lBits = (3 - (lLength Mod 4)) * 8
  words(lWord) = words(lWord) Or LShift(&H80, lBits)
  words(lWords - 1) = LShift(lLength, 3)
  words(lWords - 2) = RShift(lLength, 29)
  BigEndianWords = words
End Function

Function WordHex(lValue)
  WordHex = Right("00000000" & Hex(lValue), 8)
End Function

Function SHA1(sMessage)
  Dim words, W(79), h0, h1, h2, h3, h4, a, b, c, d, e, temp, block, t
  words = BigEndianWords(sMessage)
  h0 = &H67452301
  h1 = &HEFCDAB89
  h2 = &H98BADCFE
  h3 = &H10325476
  h4 = &HC3D2E1F0
  For block = 0 To UBound(words) Step 16
    For t = 0 To 15
      W(t) = words(block + t)
    Next
    For t = 16 To 79
      W(t) = RotateLeft(W(t - 3) Xor W(t - 8) Xor W(t - 14) Xor W(t - 16), 1)
    Next
    a = h0
    b = h1
    c = h2
    d = h3
    e = h4
    For t = 0 To 79
      temp = AddUnsigned(AddUnsigned(AddUnsigned(AddUnsigned(RotateLeft(a, 5), sha1_F(t, b, c, d)), e), W(t)), sha1_K(t))
      e = d
      d = c
      c = RotateLeft(b, 30)
      b = a
      a = temp
    Next
    h0 = AddUnsigned(h0, a)
    h1 = AddUnsigned(h1, b)
    h2 = AddUnsigned(h2, c)
    h3 = AddUnsigned(h3, d)
    h4 = AddUnsigned(h4, e)
  Next
  SHA1 = LCase(WordHex(h0) & WordHex(h1) & WordHex(h2) & WordHex(h3) & WordHex(h4))
End Function

Dim texts, n
texts = DigestInputs()
For n = 0 To UBound(texts)
  out.Write SHA1(texts(n))
Next

'== expected
' prelude: classic_bits.vbs
' why: A SHA-1 written for classic VBScript's 32-bit Longs gives the digests of the test texts, as Python's hashlib does; Hex of a word with its sign bit set writes its 8 digits, on every path.
' fast paths: same both ways, fused
' output: da39a3ee5e6b4b0d3255bfef95601890afd80709,86f7e437faa5a7fce15d1ddcb9eaeaea377667b8,a9993e364706816aba3e25717850c26c9cd0d89d,c12252ceda8be8994d5fa0290a47231c1d16aae3,2fd4e1c67a2d28fced849ee1bb76e7391b93eb12,5b00669c480d5cffbdfa8bdba99561160f2d1b77
