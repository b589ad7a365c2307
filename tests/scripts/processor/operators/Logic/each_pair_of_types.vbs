' Each row is an operator and a type on its left; each cell the result
' against one type on the right, in the same order: the value and its type as
' VarType reports it (i Integer, l Long, d Double, y Byte), T or F for a
' Boolean, N for Null, #13 for error 13. The last row is Not of each type.
Dim vals, names, i, j, a, b, r
vals = Array(Empty, True, False, CByte(200), CInt(-2), CLng(70000), 7, 5000000000, 2.5, #2024-03-15 18:00:00#, _
  "12", "&HFF", "abc", Null, Obj(6))
names = Array("Empty", "True", "False", "Byte 200", "Integer -2", "Long 70000", "7", "5000000000", "2.5", _
  "date", "text 12", "text &HFF", "abc", "Null", "object 6")

Function Cell(x, e)
  If e <> 0 Then
    Cell = "#" & e
    Exit Function
  End If
  Select Case VarType(x)
  Case 1
    Cell = "N"
  Case 11
    If x Then Cell = "T" Else Cell = "F"
  Case 2
    Cell = x & "i"
  Case 3
    Cell = x & "l"
  Case 5
    Cell = x & "d"
  Case 17
    Cell = x & "y"
  Case Else
    Cell = x & "?" & VarType(x)
  End Select
End Function

Sub Take(k, x)
  If IsObject(vals(k)) Then Set x = vals(k) Else x = vals(k)
End Sub

' The five operators over every pair, each written out, so that each runs as
' its own statement (computed in one step where the fast paths take it).
Sub Rows()
  Dim i, j, a, b, r, ands, ors, xors, eqvs, imps
  On Error Resume Next
  For i = 0 To UBound(vals)
    Take i, a
    ands = "And " & names(i) & ":" : ors = "Or " & names(i) & ":" : xors = "Xor " & names(i) & ":"
    eqvs = "Eqv " & names(i) & ":" : imps = "Imp " & names(i) & ":"
    For j = 0 To UBound(vals)
      Take j, b
      If j > 0 Then ands = ands & " " : ors = ors & " " : xors = xors & " " : eqvs = eqvs & " " : imps = imps & " "
      r = Empty : r = a And b : ands = ands & Cell(r, Err.Number) : Err.Clear
      r = Empty : r = a Or b : ors = ors & Cell(r, Err.Number) : Err.Clear
      r = Empty : r = a Xor b : xors = xors & Cell(r, Err.Number) : Err.Clear
      r = Empty : r = a Eqv b : eqvs = eqvs & Cell(r, Err.Number) : Err.Clear
      r = Empty : r = a Imp b : imps = imps & Cell(r, Err.Number) : Err.Clear
    Next
    out.Write ands
    out.Write ors
    out.Write xors
    out.Write eqvs
    out.Write imps
  Next
End Sub

On Error Resume Next
Rows
r = "Not:"
For i = 0 To UBound(vals)
  Take i, a
  If i > 0 Then r = r & " "
  b = Empty : b = Not a : r = r & Cell(b, Err.Number) : Err.Clear
Next
out.Write r

'== expected
' prelude: show_values.vbs
' why: Not, And, Or, Xor, Eqv and Imp on each pair of types: two Booleans (or a Boolean beside Empty) give a Boolean; otherwise each side is a whole number (a Boolean -1 or 0, Empty 0, a double, date or number text rounded half to even, an object its default value) and the bits combine, typed as the wider side; Null decides only where the other side does (False And Null, True Or Null, False Imp Null), else gives Null; a text that is no number is error 13; on every path.
' fast paths: same both ways, fused
' output: And Empty:0i F F 0i 0i 0l 0i 0i 0l 0l 0l 0l #13 0i 0i,Or Empty:0i T F 200i -2i 70000l 7i 5000000000d 2l 45367l 12l 255l #13 N 6i,Xor Empty:0i T F 200i -2i 70000l 7i 5000000000d 2l 45367l 12l 255l #13 N 6i,Eqv Empty:-1i F T -201i 1i -70001l -8i -5000000001d -3l -45368l -13l -256l #13 N -7i,Imp Empty:-1i T T -1i -1i -1l -1i -1i -1l -1l -1l -1l #13 -1i -1i,And True:F T F 200i -2i 70000l 7i 5000000000d 2l 45367l 12l 255l #13 N 6i,Or True:T T T -1i -1i -1l -1i -1i -1l -1l -1l -1l #13 T -1i,Xor True:T F T -201i 1i -70001l -8i -5000000001d -3l -45368l -13l -256l #13 N -7i,Eqv True:F T F 200i -2i 70000l 7i 5000000000d 2l 45367l 12l 255l #13 N 6i,Imp True:F T F 200i -2i 70000l 7i 5000000000d 2l 45367l 12l 255l #13 N 6i,And False:F F F 0i 0i 0l 0i 0i 0l 0l 0l 0l #13 F 0i,Or False:F T F 200i -2i 70000l 7i 5000000000d 2l 45367l 12l 255l #13 N 6i,Xor False:F T F 200i -2i 70000l 7i 5000000000d 2l 45367l 12l 255l #13 N 6i,Eqv False:T F T -201i 1i -70001l -8i -5000000001d -3l -45368l -13l -256l #13 N -7i,Imp False:T T T -1i -1i -1l -1i -1i -1l -1l -1l -1l #13 T -1i,And Byte 200:0i 200i 0i 200y 200i 64l 0i 0i 0l 0l 8l 200l #13 N 0i,Or Byte 200:200i -1i 200i 200y -2i 70136l 207i 5000000200d 202l 45567l 204l 255l #13 N 206i,Xor Byte 200:200i -201i 200i 0y -202i 70072l 207i 5000000200d 202l 45567l 196l 55l #13 N 206i,Eqv Byte 200:-201i 200i -201i 255y 201i -70073l -208i -5000000201d -203l -45568l -197l -56l #13 N -207i,Imp Byte 200:-201i -1i -201i 255y -1i -137l -201i -201i -201l -201l -193l -1l #13 N -201i,And Integer -2:0i -2i 0i 200i -2i 70000l 6i 5000000000d 2l 45366l 12l 254l #13 N 6i,Or Integer -2:-2i -1i -2i -2i -2i -2l -1i -2i -2l -1l -2l -1l #13 N -2i,Xor Integer -2:-2i 1i -2i -202i 0i -70002l -7i -5000000002d -4l -45367l -14l -255l #13 N -8i,Eqv Integer -2:1i -2i 1i 201i -1i 70001l 6i 5000000001d 3l 45366l 13l 254l #13 N 7i,Imp Integer -2:1i -1i 1i 201i -1i 70001l 7i 5000000001d 3l 45367l 13l 255l #13 N 7i,And Long 70000:0l 70000l 0l 64l 70000l 70000l 0l 69632l 0l 4400l 0l 112l #13 N 0l,Or Long 70000:70000l -1l 70000l 70136l -2l 70000l 70007l 5000000368d 70002l 110967l 70012l 70143l #13 N 70006l,Xor Long 70000:70000l -70001l 70000l 70072l -70002l 0l 70007l 4999930736d 70002l 106567l 70012l 70031l #13 N 70006l,Eqv Long 70000:-70001l 70000l -70001l -70073l 70001l -1l -70008l -4999930737d -70003l -106568l -70013l -70032l #13 N -70007l,Imp Long 70000:-70001l -1l -70001l -69937l -1l -1l -70001l -369i -70001l -65601l -70001l -69889l #13 N -70001l,And 7:0i 7i 0i 0i 6i 0l 7i 0i 2l 7l 4l 7l #13 N 6i,Or 7:7i -1i 7i 207i -1i 70007l 7i 5000000007d 7l 45367l 15l 255l #13 N 7i,Xor 7:7i -8i 7i 207i -7i 70007l 0i 5000000007d 5l 45360l 11l 248l #13 N 1i,Eqv 7:-8i 7i -8i -208i 6i -70008l -1i -5000000008d -6l -45361l -12l -249l #13 N -2i,Imp 7:-8i -1i -8i -8i -2i -8l -1i -8i -6l -1l -4l -1l #13 N -2i,And 5000000000:0i 5000000000d 0i 0i 5000000000d 69632l 0i 5000000000d 0i 45056l 0i 0i #13 N 0i,Or 5000000000:5000000000d -1i 5000000000d 5000000200d -2i 5000000368d 5000000007d 5000000000d 5000000002d 5000000311d 5000000012d 5000000255d #13 N 5000000006d,Xor 5000000000:5000000000d -5000000001d 5000000000d 5000000200d -5000000002d 4999930736d 5000000007d 0i 5000000002d 4999955255d 5000000012d 5000000255d #13 N 5000000006d,Eqv 5000000000:-5000000001d 5000000000d -5000000001d -5000000201d 5000000001d -4999930737d -5000000008d -1i -5000000003d -4999955256d -5000000013d -5000000256d #13 N -5000000007d,Imp 5000000000:-5000000001d -1i -5000000001d -5000000001d -1i -4999930369d -5000000001d -1i -5000000001d -4999954945d -5000000001d -5000000001d #13 N -5000000001d,And 2.5:0l 2l 0l 0l 2l 0l 2l 0i 2l 2l 0l 2l #13 N 2l,Or 2.5:2l -1l 2l 202l -2l 70002l 7l 5000000002d 2l 45367l 14l 255l #13 N 6l,Xor 2.5:2l -3l 2l 202l -4l 70002l 5l 5000000002d 0l 45365l 14l 253l #13 N 4l,Eqv 2.5:-3l 2l -3l -203l 3l -70003l -6l -5000000003d -1l -45366l -15l -254l #13 N -5l,Imp 2.5:-3l -1l -3l -3l -1l -3l -1l -3i -1l -1l -3l -1l #13 N -1l,And date:0l 45367l 0l 0l 45366l 4400l 7l 45056l 2l 45367l 4l 55l #13 N 6l,Or date:45367l -1l 45367l 45567l -1l 110967l 45367l 5000000311d 45367l 45367l 45375l 45567l #13 N 45367l,Xor date:45367l -45368l 45367l 45567l -45367l 106567l 45360l 4999955255d 45365l 0l 45371l 45512l #13 N 45361l,Eqv date:-45368l 45367l -45368l -45568l 45366l -106568l -45361l -4999955256d -45366l -1l -45372l -45513l #13 N -45362l,Imp date:-45368l -1l -45368l -45368l -2l -40968l -45361l -312i -45366l -1l -45364l -45313l #13 N -45362l,And text 12:0l 12l 0l 8l 12l 0l 4l 0i 0l 4l 12l 12l #13 N 4l,Or text 12:12l -1l 12l 204l -2l 70012l 15l 5000000012d 14l 45375l 12l 255l #13 N 14l,Xor text 12:12l -13l 12l 196l -14l 70012l 11l 5000000012d 14l 45371l 0l 243l #13 N 10l,Eqv text 12:-13l 12l -13l -197l 13l -70013l -12l -5000000013d -15l -45372l -1l -244l #13 N -11l,Imp text 12:-13l -1l -13l -5l -1l -13l -9l -13i -13l -9l -1l -1l #13 N -9l,And text &HFF:0l 255l 0l 200l 254l 112l 7l 0i 2l 55l 12l 255l #13 N 6l,Or text &HFF:255l -1l 255l 255l -1l 70143l 255l 5000000255d 255l 45567l 255l 255l #13 N 255l,Xor text &HFF:255l -256l 255l 55l -255l 70031l 248l 5000000255d 253l 45512l 243l 0l #13 N 249l,Eqv text &HFF:-256l 255l -256l -56l 254l -70032l -249l -5000000256d -254l -45513l -244l -1l #13 N -250l,Imp text &HFF:-256l -1l -256l -56l -2l -144l -249l -256i -254l -201l -244l -1l #13 N -250l,And abc:#13 #13 #13 #13 #13 #13 #13 #13 #13 #13 #13 #13 #13 #13 #13,Or abc:#13 #13 #13 #13 #13 #13 #13 #13 #13 #13 #13 #13 #13 #13 #13,Xor abc:#13 #13 #13 #13 #13 #13 #13 #13 #13 #13 #13 #13 #13 #13 #13,Eqv abc:#13 #13 #13 #13 #13 #13 #13 #13 #13 #13 #13 #13 #13 #13 #13,Imp abc:#13 #13 #13 #13 #13 #13 #13 #13 #13 #13 #13 #13 #13 #13 #13,And Null:0i N F N N N N N N N N N #13 N N,Or Null:N T N N N N N N N N N N #13 N N,Xor Null:N N N N N N N N N N N N #13 N N,Eqv Null:N N N N N N N N N N N N #13 N N,Imp Null:N T N N N N N N N N N N #13 N N,And object 6:0i 6i 0i 0i 6i 0l 6i 0i 2l 6l 4l 6l #13 N 6i,Or object 6:6i -1i 6i 206i -2i 70006l 7i 5000000006d 6l 45367l 14l 255l #13 N 6i,Xor object 6:6i -7i 6i 206i -8i 70006l 1i 5000000006d 4l 45361l 10l 249l #13 N 0i,Eqv object 6:-7i 6i -7i -207i 7i -70007l -2i -5000000007d -5l -45362l -11l -250l #13 N -1i,Imp object 6:-7i -1i -7i -7i -1i -7l -1i -7i -5l -1l -3l -1l #13 N -1i,Not:-1i F T 55y 1i -70001l -8i -5000000001d -3l -45368l -13l -256l #13 N -7i
