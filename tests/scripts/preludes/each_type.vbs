' A value of each type pages compare and test, each with its name, among
' them an object whose default value is 3 (after show_values.vbs).
Dim vals, names
vals = Array(Empty, True, False, CByte(3), CInt(-2), CLng(0), 7, 2.5, #2024-03-15#, "10", "abc", "", Null, Obj(3))
names = Array("Empty", "True", "False", "Byte 3", "Integer -2", "Long 0", "7", "2.5", "date", "text 10", "abc", "empty text", "Null", "object 3")
