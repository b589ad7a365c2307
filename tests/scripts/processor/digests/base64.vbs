' A Base64 encoder as classic pages write it: three bytes into four
' characters with And, \ and *, "=" padding the last group.
Const BASE64_CHARS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"

Function Base64Encode(sText)
  Dim i, b1, b2, b3, length, encoded
  length = Len(sText)
  encoded = ""
  For i = 1 To length Step 3
    b1 = Asc(Mid(sText, i, 1))
    b2 = 0
    b3 = 0
    If i + 1 <= length Then b2 = Asc(Mid(sText, i + 1, 1))
    If i + 2 <= length Then b3 = Asc(Mid(sText, i + 2, 1))
    encoded = encoded & Mid(BASE64_CHARS, (b1 \ 4) + 1, 1)
    encoded = encoded & Mid(BASE64_CHARS, ((b1 And 3) * 16) + (b2 \ 16) + 1, 1)
    If i + 1 <= length Then
      encoded = encoded & Mid(BASE64_CHARS, ((b2 And 15) * 4) + (b3 \ 64) + 1, 1)
    Else
      encoded = encoded & "="
    End If
    If i + 2 <= length Then
      encoded = encoded & Mid(BASE64_CHARS, (b3 And 63) + 1, 1)
    Else
      encoded = encoded & "="
    End If
  Next
  Base64Encode = encoded
End Function

' The decoder the same pages carry: each character's six bits put back with
' * and Or, the bytes taken out with \ and And.
Function Base64Decode(sText)
  Dim i, w, c, bits, decoded, k
  decoded = ""
  For i = 1 To Len(sText) Step 4
    w = 0
    bits = 0
    For k = 0 To 3
      c = Mid(sText, i + k, 1)
      If c <> "=" Then
        w = w * 64 Or (InStr(BASE64_CHARS, c) - 1)
        bits = bits + 6
      Else
        w = w * 64
      End If
    Next
    decoded = decoded & Chr((w \ &H10000) And &HFF)
    If bits >= 18 Then decoded = decoded & Chr((w \ &H100) And &HFF)
    If bits >= 24 Then decoded = decoded & Chr(w And &HFF)
  Next
  Base64Decode = decoded
End Function

Dim texts, n, roundTrips
texts = DigestInputs()
roundTrips = 0
For n = 0 To UBound(texts)
  If n < UBound(texts) Then out.Write Base64Encode(texts(n))
  If Base64Decode(Base64Encode(texts(n))) = texts(n) Then roundTrips = roundTrips + 1
Next
out.Write Len(Base64Encode(texts(UBound(texts)))) & " " & Right(Base64Encode(texts(UBound(texts))), 16) & " " & roundTrips

'== expected
' prelude: classic_bits.vbs
' why: A Base64 encoder and decoder written with And, \, * and Or on byte values give what Python's base64 gives for each test text, and decoding gives the text back, on every path.
' fast paths: same both ways, fused
' output: ,YQ==,YWJj,bWVzc2FnZSBkaWdlc3Q=,VGhlIHF1aWNrIGJyb3duIGZveCBqdW1wcyBvdmVyIHRoZSBsYXp5IGRvZw==,1368 9vf4+fr7/P3+/w== 6
