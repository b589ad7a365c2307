' 32-bit helpers as classic pages write them for digests: shifts through
' tables of masks and powers of two, and an unsigned add that never leaves
' 32 bits.
Dim m_lOnBits(30), m_l2Power(30), bitIndex
For bitIndex = 0 To 30
  m_l2Power(bitIndex) = CLng(2 ^ bitIndex)
  m_lOnBits(bitIndex) = CLng(2 ^ (bitIndex + 1) - 1)
Next

Function LShift(lValue, iShiftBits)
  If iShiftBits = 0 Then
    LShift = lValue
    Exit Function
  ElseIf iShiftBits = 31 Then
    If lValue And 1 Then
      LShift = &H80000000
    Else
      LShift = 0
    End If
    Exit Function
  ElseIf iShiftBits < 0 Or iShiftBits > 31 Then
    Err.Raise 6
  End If
  If (lValue And m_l2Power(31 - iShiftBits)) Then
    LShift = ((lValue And m_lOnBits(31 - (iShiftBits + 1))) * m_l2Power(iShiftBits)) Or &H80000000
  Else
    LShift = ((lValue And m_lOnBits(31 - (iShiftBits + 1))) * m_l2Power(iShiftBits))
  End If
End Function

Function RShift(lValue, iShiftBits)
  If iShiftBits = 0 Then
    RShift = lValue
    Exit Function
  ElseIf iShiftBits = 31 Then
    If lValue And &H80000000 Then
      RShift = 1
    Else
      RShift = 0
    End If
    Exit Function
  ElseIf iShiftBits < 0 Or iShiftBits > 31 Then
    Err.Raise 6
  End If
  RShift = (lValue And &H7FFFFFFE) \ m_l2Power(iShiftBits)
  If (lValue And &H80000000) Then
    RShift = (RShift Or (&H40000000 \ m_l2Power(iShiftBits - 1)))
  End If
End Function

Function RotateLeft(lValue, iShiftBits)
  RotateLeft = LShift(lValue, iShiftBits) Or RShift(lValue, (32 - iShiftBits))
End Function

Function AddUnsigned(lX, lY)
  Dim lX4, lY4, lX8, lY8, lResult
  lX8 = (lX And &H80000000)
  lY8 = (lY And &H80000000)
  lX4 = (lX And &H40000000)
  lY4 = (lY And &H40000000)
  lResult = (lX And &H3FFFFFFF) + (lY And &H3FFFFFFF)
  If (lX4 And lY4) Then
    lResult = (lResult Xor &H80000000 Xor lX8 Xor lY8)
  ElseIf (lX4 Or lY4) Then
    If (lResult And &H40000000) Then
      lResult = (lResult Xor &HC0000000 Xor lX8 Xor lY8)
    Else
      lResult = (lResult Xor &H40000000 Xor lX8 Xor lY8)
    End If
  Else
    lResult = (lResult Xor lX8 Xor lY8)
  End If
  AddUnsigned = lResult
End Function

' The test texts the digests are taken of: the empty text, short ones, and
' texts of several blocks with every byte value.
Function DigestInputs()
  Dim inputs(5), k, longText
  inputs(0) = ""
  inputs(1) = "a"
  inputs(2) = "abc"
  inputs(3) = "message digest"
  inputs(4) = "The quick brown fox jumps over the lazy dog"
  longText = ""
  For k = 0 To 1023
    longText = longText & Chr(k Mod 256)
  Next
  inputs(5) = longText
  DigestInputs = inputs
End Function
