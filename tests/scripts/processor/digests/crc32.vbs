' CRC-32 as classic pages write it: the table made with the reflected
' polynomial &HEDB88320, the register shifted with \ and masks, and the
' result Not crc, a signed 32-bit number.
Dim crcTable(255)

Sub InitCrcTable()
  Dim i, j, c
  For i = 0 To 255
    c = i
    For j = 0 To 7
      If c And 1 Then
        c = ((c And &HFFFFFFFE) \ 2 And &H7FFFFFFF) Xor &HEDB88320
      Else
        c = (c And &HFFFFFFFE) \ 2 And &H7FFFFFFF
      End If
    Next
    crcTable(i) = c
  Next
End Sub

Function CRC32(s)
  Dim crc, i
  crc = &HFFFFFFFF
  For i = 1 To Len(s)
    crc = (((crc And &HFFFFFF00) \ &H100) And &HFFFFFF) Xor crcTable((crc And &HFF) Xor Asc(Mid(s, i, 1)))
  Next
  CRC32 = Not crc
End Function

Dim texts, n
InitCrcTable
texts = DigestInputs()
For n = 0 To UBound(texts)
  out.Write CRC32(texts(n)) & " " & Hex(CRC32(texts(n)))
Next

'== expected
' prelude: classic_bits.vbs
' why: A CRC-32 written for classic VBScript's 32-bit Longs gives the checksum Python's zlib.crc32 gives for each test text, as the signed 32-bit number classic holds (and its 8 hex digits), on every path.
' fast paths: same both ways, fused
' output: 0 0,-390611389 E8B7BE43,891568578 352441C2,538287487 20159D7F,1095738169 414FA339,-1223996378 B70B4C26
