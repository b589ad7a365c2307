' Err.Raise without a description takes classic's text for its number.
Sub Raise(n)
  On Error Resume Next
  Err.Raise n
  out.Write n & " " & Err.Description & "|" & Err.Source
  Err.Clear
End Sub
On Error Resume Next
For Each n In Array(5, 6, 7, 9, 10, 11, 13, 51, 53, 70, 76, 91, 94, 424, 429, 438, 450, 451, 457, 500, 5017, 32811)
  Raise n
Next
Raise 9999
Raise 1
Raise vbObjectError + 1000
Err.Raise 5, "Mine"
out.Write Err.Description & "|" & Err.Source
Err.Clear
Err.Raise 5, , "own text"
out.Write Err.Description & "|" & Err.Source
Err.Clear
Err.Raise 1000, "Src", "Desc"
out.Write Err.Number & "|" & Err.Description & "|" & Err.Source
'== expected
' why: classic's runtime table gives each number its text; a number it has none for reads "Unknown runtime error"; a source or description given stands, the engine's name stands for a missing source
' fast paths: same both ways
' output: "5 Invalid procedure call or argument|Quonce,6 Overflow|Quonce,7 Out of memory|Quonce,9 Subscript out of range|Quonce,10 This array is fixed or temporarily locked|Quonce,11 Division by zero|Quonce,13 Type mismatch|Quonce,51 Internal error|Quonce,53 File not found|Quonce,70 Permission denied|Quonce,76 Path not found|Quonce,91 Object variable not set|Quonce,94 Invalid use of Null|Quonce,424 Object required|Quonce,429 ActiveX component can't create object|Quonce,438 Object doesn't support this property or method|Quonce,450 Wrong number of arguments or invalid property assignment|Quonce,451 Object not a collection|Quonce,457 This key is already associated with an element of this collection|Quonce,500 Variable is undefined|Quonce,5017 Syntax error in regular expression|Quonce,32811 Element not found|Quonce,9999 Unknown runtime error|Quonce,1 Unknown runtime error|Quonce,-2147220504 Unknown runtime error|Quonce,Invalid procedure call or argument|Mine,own text|Quonce,1000|Desc|Src"
