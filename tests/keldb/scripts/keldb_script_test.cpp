// Scripts that create the database objects through the class registry and
// use them on the engine, as pages do.
#include <gtest/gtest.h>

#include "engine_host/engine_host.h"
#include "engine_host/failed_reads.h"
#include "keldb/scripts/script_database.h"
#include "row_name.h"

namespace {

using engine_host::Engine;
using keldb_scripts::DatabaseFolder;
using keldb_scripts::Script;

class KeldbScripts : public DatabaseFolder<Script> {};

constexpr const wchar_t* kSetUp =
    L"Set c = CreateObject(\"KELDB.Connection\")\n"
    L"c.Open \"@DB@\"\n"
    L"c.Execute \"CREATE TABLE t (id INTEGER, name VARCHAR(20), price REAL)\"\n"
    L"c.Execute \"INSERT INTO t VALUES (1, 'apple', 1.5)\"\n"
    L"c.Execute \"INSERT INTO t VALUES (2, 'pear', 2.25)\"\n";

TEST_P(KeldbScripts, WriteExpectedText) { expect_output(kSetUp, GetParam()); }

const Script kScripts[] = {
    // A property put without Set hands the object to the component, which
    // takes what it needs of it (a Command keeps the connection).
    {"ConnectionPutWithoutSet",
     L"Set cmd = CreateObject(\"KELDB.Command\")\n"
     L"cmd.ActiveConnection = c\n"
     L"cmd.CommandText = \"SELECT name FROM t WHERE id = 2\"\n"
     L"Set rs = cmd.Execute\n"
     L"out.Write rs(\"name\") & \"|\" & (cmd.ActiveConnection Is c)\n",
     L"pear|True"},
    // An assignment without Set takes the cell's value (the Field is gone
    // once the recordset closes); Set keeps the Field, which reads the
    // current row.
    {"CellsAssignedTakeTheirValues",
     L"Set rs = c.Execute(\"SELECT id, name, price FROM t ORDER BY id\")\n"
     L"name = rs(\"name\")\n"
     L"id = rs(\"id\")\n"
     L"price = rs.Fields(2)\n"
     L"Set kept = rs(\"name\")\n"
     L"rs.MoveNext\n"
     L"out.Write name & \"|\" & id & \"|\" & price & \"|\" & IsObject(name) & IsObject(kept) & \"|\" & kept & \";\"\n"
     L"Do While Not rs.EOF\n"
     L"  n = rs(\"name\")\n"
     L"  s = s & n & TypeName(n)\n"
     L"  rs.MoveNext\n"
     L"Loop\n"
     L"rs.Close\n"
     L"out.Write name & \"|\" & s & \";\"\n"
     L"On Error Resume Next\n"
     L"x = \"kept\"\n"
     L"x = kept\n"
     L"out.Write Err.Number & \" \" & x\n",
     L"apple|1|1.5|FalseTrue|pear;apple|pearString;3420 kept"},
    {"WalkRows",
     L"Set rs = c.Execute(\"SELECT id, name, price FROM t ORDER BY id\")\n"
     L"Do While Not rs.EOF\n"
     L"  out.Write rs(\"id\") & \":\" & rs(\"NAME\") & \":\" & rs.Fields(2).Value & \";\"\n"
     L"  rs.MoveNext\n"
     L"Loop\n",
     L"1:apple:1.5;2:pear:2.25;"},
    // Loop conditions that call the recordset: Until, While ... Wend, and a
    // number rather than a Boolean.
    {"LoopConditionsOnTheRecordset",
     L"Set rs = c.Execute(\"SELECT id FROM t ORDER BY id\")\n"
     L"Do Until rs.EOF\n"
     L"  out.Write rs(\"id\").Value & \";\"\n"
     L"  rs.MoveNext\n"
     L"Loop\n"
     L"rs.MoveFirst\n"
     L"While Not rs.EOF\n"
     L"  out.Write rs(\"id\").Value & \",\"\n"
     L"  rs.MoveNext\n"
     L"Wend\n"
     L"rs.MoveFirst\n"
     L"n = 0\n"
     L"Do While rs(\"id\").Value * 3 - n\n"
     L"  n = n + 1\n"
     L"  If n > 5 Then Exit Do\n"
     L"Loop\n"
     L"out.Write n\n",
     L"1;2;1,2,3"},
    // EOF read as a loop's whole condition, with and without Not, under While
    // and Until, on an empty, a fresh and an exhausted recordset; the second
    // round reads it by the ids the first one kept.
    {"LoopConditionsOfEveryFormOnEOF",
     L"For k = 1 To 2\n"
     L"  Set rs = c.Execute(\"SELECT id FROM t WHERE id > 5\")\n"
     L"  Do While Not rs.EOF\n"
     L"    out.Write \"x\"\n"
     L"    rs.MoveNext\n"
     L"  Loop\n"
     L"  Set rs = c.Execute(\"SELECT id FROM t ORDER BY id\")\n"
     L"  Do While rs.EOF\n"
     L"    out.Write \"z\"\n"
     L"    Exit Do\n"
     L"  Loop\n"
     L"  Do Until Not rs.EOF\n"
     L"    out.Write \"w\"\n"
     L"    Exit Do\n"
     L"  Loop\n"
     L"  Do Until rs.EOF\n"
     L"    out.Write rs(\"id\").Value\n"
     L"    rs.MoveNext\n"
     L"  Loop\n"
     L"  Do While rs.EOF\n"
     L"    out.Write \"e\"\n"
     L"    Exit Do\n"
     L"  Loop\n"
     L"  Do Until Not rs.EOF\n"
     L"    out.Write \"u\"\n"
     L"    Exit Do\n"
     L"  Loop\n"
     L"  Do While Not rs.EOF\n"
     L"    out.Write \"n\"\n"
     L"    Exit Do\n"
     L"  Loop\n"
     L"  out.Write \";\"\n"
     L"Next\n",
     L"12eu;12eu;"},
    // A condition read at once that gives no Boolean (MoveNext's Empty):
    // converted as the Do instruction converts it, on the second round too.
    {"LoopConditionReadAtOnceThatIsNoBoolean",
     L"Set rs = c.Execute(\"SELECT id FROM t ORDER BY id\")\n"
     L"For k = 1 To 2\n"
     L"  rs.MoveFirst\n"
     L"  Do Until rs.MoveNext\n"
     L"    out.Write rs(\"id\").Value & \";\"\n"
     L"    Exit Do\n"
     L"  Loop\n"
     L"  rs.MoveFirst\n"
     L"  Do While rs.MoveNext\n"
     L"    out.Write \"x\"\n"
     L"    Exit Do\n"
     L"  Loop\n"
     L"  out.Write rs(\"id\").Value & \",\"\n"
     L"Next\n",
     L"2;2,2;2,"},
    // A Field kept in a variable reads the current row, and the row it was
    // made on once the recordset has passed its last row, however often the
    // same column is read meanwhile.
    {"FieldHeldWhileItsColumnIsReadAgain",
     L"Set rs = c.Execute(\"SELECT id, name FROM t ORDER BY id\")\n"
     L"Set f = rs(\"name\")\n"
     L"x = rs(\"name\").Value\n"
     L"rs.MoveNext\n"
     L"out.Write f & \";\" & rs(\"name\") & \";\"\n"
     L"Set g = rs(\"NAME\")\n"
     L"out.Write (f Is g) & \";\" & (g Is rs(\"name\")) & \";\"\n"
     L"rs.MoveNext\n"
     L"out.Write f & \";\" & g.Value & \";\"\n"
     L"On Error Resume Next\n"
     L"x = rs(\"name\").Value\n"
     L"out.Write Err.Number & \";\" & Left(Err.Description, 14) & \";\"\n"
     L"Err.Clear\n"
     L"x = rs(\"nome\")\n"
     L"out.Write Err.Number & \";\" & Left(Err.Description, 14) & \";\" & Err.Source\n",
     L"pear;pear;False;False;apple;pear;3021;Either BOF or ;3265;Item cannot be;KELDB.Recordset"},
    // The data page's cell read, run again by the same entries (the member
    // ids they keep): on each row, after the recordset closed, and on a
    // variable that holds no object any more; a failure abandons the whole
    // assignment.
    {"CellsReadAgainByTheSameEntries",
     L"Set rs = c.Execute(\"SELECT id, name FROM t ORDER BY id\")\n"
     L"On Error Resume Next\n"
     L"For i = 1 To 4\n"
     L"  Err.Clear\n"
     L"  x = \"-\"\n"
     L"  x = rs(\"name\").Value & \"/\" & rs(\"id\").Value * 10\n"
     L"  out.Write x & \":\" & Err.Number & \";\"\n"
     L"  If i = 1 Then rs.MoveNext\n"
     L"  If i = 2 Then rs.Close\n"
     L"  If i = 3 Then Set rs = Nothing\n"
     L"Next\n",
     L"apple/10:0;pear/20:0;-:3704;-:424;"},
    // One entry's cell read and a Name read beside it as the recordset
    // moves: on rows, past the last row, back on the first, while a Field of
    // the column is held.
    {"CellReadByOneEntryAsTheRecordsetMoves",
     L"Set rs = c.Execute(\"SELECT id, name FROM t ORDER BY id\")\n"
     L"On Error Resume Next\n"
     L"For i = 1 To 5\n"
     L"  Err.Clear\n"
     L"  x = \"-\"\n"
     L"  x = \"<\" & rs(\"name\").Value & \">\" & rs(\"NAME\").Name & rs(\"id\").Value * 2\n"
     L"  out.Write x & \":\" & Err.Number & \":\" & Left(Err.Description, 14) & \";\"\n"
     L"  rs.MoveNext\n"
     L"  If i = 3 Then rs.MoveFirst\n"
     L"  If i = 4 Then Set f = rs(\"name\")\n"
     L"Next\n"
     L"out.Write f.Value\n",
     L"<apple>name2:0:;<pear>name4:0:;-:3021:Either BOF or ;<apple>name2:0:;<pear>name4:0:;pear"},
    // One entry's cell read given other objects in turn: the recordset
    // again, its Fields collection, a recordset without the column, one
    // without rows, one its connection closed.
    {"CellReadByOneEntryOnOtherObjects",
     L"Set rs = c.Execute(\"SELECT id, name FROM t ORDER BY id\")\n"
     L"Set other = c.Execute(\"SELECT id FROM t\")\n"
     L"Set norows = c.Execute(\"SELECT id, name FROM t WHERE id > 5\")\n"
     L"Set c2 = CreateObject(\"KELDB.Connection\")\n"
     L"c2.Open \"@DB@\"\n"
     L"Set gone = c2.Execute(\"SELECT id, name FROM t\")\n"
     L"c2.Close\n"
     L"On Error Resume Next\n"
     L"For Each o In Array(rs, rs, rs.Fields, other, rs, norows, gone, rs)\n"
     L"  Err.Clear\n"
     L"  x = \"-\"\n"
     L"  x = o(\"name\").Value\n"
     L"  out.Write x & \":\" & Err.Number & \":\" & Left(Err.Description, 14) & \";\"\n"
     L"Next\n",
     L"apple:0:;apple:0:;apple:0:;-:3265:Item cannot be;apple:0:;-:3021:Either BOF or ;-:3265:Item cannot be;apple:0:;"},
    // Cells read without .Value where only their value is read next: both
    // operands of an operator, one between literals, a built-in's argument,
    // on every row, a row of Nulls among them.
    {"CellValuesWhereOnlyTheValueIsRead",
     L"c.Execute \"INSERT INTO t VALUES (3, NULL, NULL)\"\n"
     L"Set rs = c.Execute(\"SELECT id, name, price FROM t ORDER BY id\")\n"
     L"Do While Not rs.EOF\n"
     L"  a = \"<\" & rs(\"name\") & \">\" & rs(\"id\") & (rs(\"NAME\") = \"pear\") & IsNull(Trim(rs(\"name\")))\n"
     L"  out.Write a & Len(rs(\"name\")) & UCase(rs(\"name\")) & \";\"\n"
     L"  rs.MoveNext\n"
     L"Loop\n"
     L"Set rs = c.Execute(\"SELECT id, name, price FROM t WHERE id < 3 ORDER BY id\")\n"
     L"Do While Not rs.EOF\n"
     L"  b = rs(\"price\") * rs(\"id\")\n"
     L"  d = rs(\"id\") + 1\n"
     L"  e = 0.25 - rs(\"price\")\n"
     L"  g = rs(\"id\") / 2 & \" \" & rs(\"id\") \\ 2 & \" \" & rs(\"id\") Mod 2 & \" \" & rs(\"id\") ^ 2\n"
     L"  h = (rs(\"id\") = 2) & \" \" & (rs(\"NAME\") < \"b\") & \" \" & (1 <> rs(\"id\"))\n"
     L"  j = CStr(rs(\"id\")) & Trim(rs(\"name\")) & Left(rs(\"name\"), 2)\n"
     L"  k = CDbl(rs(\"id\")) + CLng(rs(\"id\"))\n"
     L"  out.Write b & \",\" & TypeName(b) & \",\" & d & \",\" & TypeName(d) & \",\" & e & \",\" & g\n"
     L"  out.Write \",\" & h & \",\" & j & \",\" & k & \",\" & TypeName(k) & \";\"\n"
     L"  rs.MoveNext\n"
     L"Loop\n"
     L"rs.MoveFirst\n"
     L"out.Write FormatNumber(rs(\"price\"), 2) & \",\" & FormatNumber(rs(\"id\") * 1000, 1)\n",
     L"<apple>1FalseFalse5APPLE;<pear>2TrueFalse4PEAR;<>3True;"
     L"1.5,Double,2,Integer,-1.25,0.5 0 1 1,False True False,1appleap,2,Double;"
     L"4.5,Double,3,Integer,-2,1 1 0 4,True False True,2pearpe,4,Double;1.50,1000.0"},
    // Where the object itself is read, or code may run before its value is
    // read, the Field is handed over: TypeName, VarType, IsNull, IsObject,
    // Is, a script procedure's argument, a named item's member, and a method
    // that moves the recordset between the cell and the "&" that reads it.
    // A plain assignment takes the cell's value.
    {"CellObjectWhereTheObjectIsRead",
     L"c.Execute \"INSERT INTO t VALUES (0, NULL, NULL)\"\n"
     L"Function Kind(o)\n"
     L"  Kind = TypeName(o)\n"
     L"End Function\n"
     L"Class Mover\n"
     L"  Function Go()\n"
     L"    rs.MoveNext\n"
     L"    Go = \"|\"\n"
     L"  End Function\n"
     L"End Class\n"
     L"Set m = New Mover\n"
     L"Set rs = c.Execute(\"SELECT id, name FROM t ORDER BY id\")\n"
     L"Set f = rs(\"name\")\n"
     L"out.Write TypeName(rs(\"name\")) & \",\"\n"
     L"x = VarType(rs(\"name\")) & \",\" & IsNull(rs(\"name\")) & \",\" & TypeName(rs(\"id\"))\n"
     L"out.Write x & \",\" & IsObject(rs(\"name\")) & \",\" & (rs(\"name\") Is f) & \",\" & Kind(rs(\"id\")) & \";\"\n"
     L"out.Write rs(\"id\")\n"
     L"x = rs(\"id\") & m.Go() & rs(\"id\")\n"
     L"y = rs(\"id\")\n"
     L"out.Write \";\" & x & \";\" & f & \";\" & y & IsObject(y)\n",
     L"Object,9,True,Object,True,False,Object;0;1|1;apple;1False"},
    // A cell's Value converted by CDbl or CLng into a variable, as a row loop
    // does: doubles and whole numbers, a whole number too wide for a Long, a
    // Null, a text cell, a variable that held a text, an array or an object
    // before, and a procedure's local. Err and the variable as the
    // assignment leaves them on every round.
    {"CellValueConvertedIntoAVariable",
     L"c.Execute \"CREATE TABLE n (id INTEGER, v REAL, q INTEGER, s VARCHAR(10))\"\n"
     L"c.Execute \"INSERT INTO n VALUES (1, 1.5, 2, '12.5')\"\n"
     L"c.Execute \"INSERT INTO n VALUES (2, 7, 3000000000, 'x')\"\n"
     L"c.Execute \"INSERT INTO n VALUES (3, NULL, NULL, NULL)\"\n"
     L"c.Execute \"INSERT INTO n VALUES (4, -0.25, -4, '7')\"\n"
     L"Sub Local(rs)\n"
     L"  Dim v, w\n"
     L"  v = CDbl(rs(\"v\").Value)\n"
     L"  w = CLng(rs(\"id\").Value)\n"
     L"  out.Write \"[\" & v & \" \" & w & TypeName(w) & \"]\"\n"
     L"End Sub\n"
     L"Dim p, q, r, rs\n"
     L"On Error Resume Next\n"
     L"p = \"text\"\n"
     L"q = Array(1)\n"
     L"Set rs = c.Execute(\"SELECT id, v, q, s FROM n ORDER BY id\")\n"
     L"Do While Not rs.EOF\n"
     L"  Err.Clear\n"
     L"  p = CDbl(rs(\"v\").Value)\n"
     L"  out.Write TypeName(p) & \" \" & p & \" \" & Err.Number & \",\"\n"
     L"  Err.Clear\n"
     L"  q = CLng(rs(\"q\").Value)\n"
     L"  out.Write TypeName(q) & \" \" & q & \" \" & Err.Number & \",\"\n"
     L"  Err.Clear\n"
     L"  r = CDbl(rs(\"s\").Value)\n"
     L"  out.Write TypeName(r) & \" \" & r & \" \" & Err.Number & \";\"\n"
     L"  If rs(\"id\").Value = 1 Then Set p = rs\n"
     L"  If rs(\"id\").Value = 4 Then Local rs\n"
     L"  rs.MoveNext\n"
     L"Loop\n",
     L"Double 1.5 0,Long 2 0,Double 12.5 0;Double 7 0,Long 2 6,Double 12.5 13;"
     L"Double 7 94,Long 2 94,Double 12.5 94;Double -0.25 0,Long -4 0,Double 7 0;[-0.25 4Long]"},
    // A value read at once that its built-in or operator then refuses: the
    // error the Field would have met, on every round.
    {"CellValueRefusedByWhatReadsIt",
     L"Set rs = c.Execute(\"SELECT id, name FROM t ORDER BY id\")\n"
     L"On Error Resume Next\n"
     L"For i = 1 To 3\n"
     L"  Err.Clear\n"
     L"  x = \"-\"\n"
     L"  x = CInt(rs(\"name\")) & \"/\"\n"
     L"  out.Write x & \":\" & Err.Number & Err.Description & Err.Source & \";\"\n"
     L"  Err.Clear\n"
     L"  x = rs(\"id\") & \"/\" & rs(\"name\") * 2\n"
     L"  out.Write x & \":\" & Err.Number & Err.Description & Err.Source & \";\"\n"
     L"Next\n",
     L"-:13Type mismatchQuonce;-:13Type mismatchQuonce;-:13Type mismatchQuonce;-:13Type mismatchQuonce;"
     L"-:13Type mismatchQuonce;-:13Type mismatchQuonce;"},
    // The same entries given other objects as they run again: the
    // recordset on its rows, another recordset (same variable and another),
    // one without the column, one closed, Nothing.
    {"CellValuesReadAgainByTheSameEntries",
     L"Set rs = c.Execute(\"SELECT id, name FROM t ORDER BY id\")\n"
     L"Set other = c.Execute(\"SELECT id FROM t ORDER BY id DESC\")\n"
     L"On Error Resume Next\n"
     L"For i = 1 To 6\n"
     L"  Err.Clear\n"
     L"  x = \"-\"\n"
     L"  x = rs(\"id\") * rs(\"id\") & \"/\" & rs(\"id\") * other(\"id\") & \"/\" & rs(\"name\")\n"
     L"  out.Write x & \":\" & Err.Number & Left(Err.Description, 8) & Err.Source & \";\"\n"
     L"  If i = 1 Then rs.MoveNext\n"
     L"  If i = 2 Then rs.MoveNext\n"
     L"  If i = 3 Then rs.MoveFirst\n"
     L"  If i = 4 Then Set rs = other\n"
     L"  If i = 5 Then rs.Close\n"
     L"Next\n"
     L"Set rs = Nothing\n"
     L"Err.Clear\n"
     L"x = rs(\"id\") + 1\n"
     L"out.Write Err.Number\n",
     L"1/2/apple:0;4/4/pear:0;-:3021Either BKELDB.Recordset;1/2/apple:0;-:3265Item canKELDB.Recordset;"
     L"-:3704OperatioKELDB.Recordset;424"},
    // A member called as a statement, run again by the same entry (the id
    // it keeps): past the last row, on a closed recordset, on Nothing.
    {"MemberStatementRunAgainByTheSameEntry",
     L"Set rs = c.Execute(\"SELECT id FROM t ORDER BY id\")\n"
     L"On Error Resume Next\n"
     L"For i = 1 To 5\n"
     L"  Err.Clear\n"
     L"  rs.MoveNext\n"
     L"  out.Write i & \":\" & Err.Number & \":\" & Left(Err.Description, 14) & \";\"\n"
     L"  If i = 3 Then rs.Close\n"
     L"  If i = 4 Then Set rs = Nothing\n"
     L"Next\n",
     L"1:0:;2:0:;3:3021:Either BOF or ;4:3704:Operation is n;5:424:Object require;"},
    // A cell read on its later rows: past the last row (the field read
    // fails), a column that is missing, a row again.
    {"CellReadFailingOnALaterRow",
     L"Set rs = c.Execute(\"SELECT id, name FROM t ORDER BY id\")\n"
     L"On Error Resume Next\n"
     L"k = \"name\"\n"
     L"For i = 1 To 5\n"
     L"  Err.Clear\n"
     L"  x = \"-\"\n"
     L"  x = \"<\" & rs(k).Value & \">\"\n"
     L"  out.Write x & \":\" & Err.Number & \":\" & Left(Err.Description, 14) & \";\"\n"
     L"  rs.MoveNext\n"
     L"  If i = 3 Then rs.MoveFirst: k = \"nome\"\n"
     L"  If i = 4 Then k = \"id\"\n"
     L"Next\n",
     L"<apple>:0:;<pear>:0:;-:3021:Either BOF or ;-:3265:Item cannot be;<2>:0:;"},
    // A column written in the program that the recordset does not have:
    // the default member's call fails, the whole assignment is abandoned.
    {"MissingColumnWrittenInTheProgram",
     L"Set rs = c.Execute(\"SELECT id, name FROM t ORDER BY id\")\n"
     L"On Error Resume Next\n"
     L"For i = 1 To 2\n"
     L"  x = \"-\"\n"
     L"  x = rs(\"nome\").Value & \"!\"\n"
     L"  out.Write x & \":\" & Err.Number & \":\" & Left(Err.Description, 14) & \";\"\n"
     L"  Err.Clear\n"
     L"  rs.MoveNext\n"
     L"Next\n",
     L"-:3265:Item cannot be;-:3265:Item cannot be;"},
    // The same loop's reads on recordsets whose columns stand in another
    // order: each finds its own columns; past the last row MoveNext and EOF
    // answer as their calls do.
    {"SameReadsOnRecordsetsOfOtherColumns",
     L"For Each q In Array(\"SELECT id, name FROM t ORDER BY id\", \"SELECT name, price, id FROM t ORDER BY id DESC\")\n"
     L"  Set rs = c.Execute(q)\n"
     L"  Do While Not rs.EOF\n"
     L"    out.Write rs(\"id\").Value & \"=\" & rs(\"name\").Value & \";\"\n"
     L"    rs.MoveNext\n"
     L"  Loop\n"
     L"Next\n"
     L"On Error Resume Next\n"
     L"rs.MoveNext\n"
     L"out.Write Err.Number & \":\" & Left(Err.Description, 14) & \":\" & rs.EOF\n",
     L"1=apple;2=pear;2=pear;1=apple;3021:Either BOF or :True"},
    // The loop condition on its later rounds: the recordset closed by the
    // body, its failure read under Resume Next as the next statement.
    {"LoopConditionFailingOnALaterRound",
     L"Set rs = c.Execute(\"SELECT id FROM t ORDER BY id\")\n"
     L"On Error Resume Next\n"
     L"Do While Not rs.EOF\n"
     L"  n = n + 1\n"
     L"  out.Write n & \":\" & Err.Number & \";\"\n"
     L"  If n = 2 Then rs.Close Else rs.MoveNext\n"
     L"  If n > 4 Then Exit Do\n"
     L"Loop\n"
     L"out.Write \"end:\" & n & \":\" & Err.Number\n",
     L"1:0;2:0;end:2:3704"},
    // A column named by a variable: the name arrives as a reference to it.
    {"ColumnNamedByAVariable",
     L"Set rs = c.Execute(\"SELECT id, name, price FROM t ORDER BY id\")\n"
     L"For Each k In Array(\"name\", \"ID\", \"Price\", \"name\")\n  out.Write rs(k) & \";\"\nNext\n"
     L"col = \"nam\"\n"
     L"On Error Resume Next\n"
     L"x = rs(col)\n"
     L"out.Write Err.Number & \";\" & Left(Err.Description, 14)\n",
     L"apple;1;1.5;apple;3265;Item cannot be"},
    {"RecordsAffectedByReference",
     L"c.Execute \"UPDATE t SET price = price * 2\", n\n"
     L"out.Write n & \"|\"\n"
     L"c.Execute \"DELETE FROM t WHERE id = 99\", n\n"
     L"out.Write n\n",
     L"2|0"},
    {"DefaultMemberBindsPositionalValues",
     L"x = c(\"INSERT INTO t VALUES (?, ?, ?)\", 3, \"fig\", 0.5)\n"
     L"Set rs = c(\"SELECT name FROM t WHERE id = ?\", 3)\n"
     L"out.Write rs(\"name\") & \"|\" & IsEmpty(x)\n",
     L"fig|True"},
    {"ForEachOverFields",
     L"Set rs = c.Execute(\"SELECT id, name FROM t ORDER BY id\")\n"
     L"For Each f In rs.Fields\n"
     L"  out.Write f.Name & \"=\" & f.Value & \";\"\n"
     L"Next\n",
     L"id=1;name=apple;"},
    {"ForEachWithCallback",
     L"Function Show(fields)\n  out.Write fields(\"name\") & \";\"\nEnd Function\n"
     L"Set rs = c.Execute(\"SELECT name FROM t ORDER BY id\")\n"
     L"rs.forEach GetRef(\"Show\")\n"
     L"out.Write rs.State\n",
     L"apple;pear;0"},
    {"ClosedRecordsetErrorReachesErr",
     L"On Error Resume Next\n"
     L"Set rs = c.Execute(\"SELECT id FROM t\")\n"
     L"rs.Close\n"
     L"x = rs.EOF\n"
     L"out.Write Err.Description & \"|\" & Err.Source\n",
     L"Operation is not allowed when the object is closed.|KELDB.Recordset"},
    {"ClosingTheConnectionClosesItsRecordsets",
     L"Set rs = c.Execute(\"SELECT id FROM t\")\n"
     L"c.Close\n"
     L"On Error Resume Next\n"
     L"x = rs.EOF\n"
     L"out.Write c.State & \"|\" & Err.Description\n",
     L"0|Operation is not allowed when the object is closed."},
    {"DriverErrorTextReachesErr",
     L"On Error Resume Next\n"
     L"c.Execute \"SELECT x FROM missing_table\"\n"
     L"out.Write Err.Source & \"|\" & Err.Description\n",
     L"KELDB.Connection|HY000: [SQLite]no such table: missing_table (1)"},
    {"NullColumnsReadAsNull",
     L"Set rs = c.Execute(\"SELECT NULL AS n, 7 AS i\")\n"
     L"out.Write IsNull(rs(\"n\").Value) & \"|\" & rs(\"i\")\n",
     L"True|7"},
    // Fields in operators, conditions, Case and subscripts stand for their values.
    {"FieldsInOperators",
     L"Set rs = c.Execute(\"SELECT id, name, price FROM t ORDER BY id\")\n"
     L"total = 0 : n = 0\n"
     L"Do While Not rs.EOF\n"
     L"  total = total + rs(\"price\")\n"
     L"  If rs(\"id\") = 1 Then out.Write \"first;\"\n"
     L"  If rs(\"name\") = \"pear\" Then out.Write \"pear;\"\n"
     L"  Select Case rs(\"id\")\n  Case 2\n    n = n + rs(\"id\") * 10\n  End Select\n"
     L"  rs.MoveNext\n"
     L"Loop\n"
     L"out.Write total & \"|\" & n\n",
     L"first;pear;3.75|20"},
    {"FieldAsSubscript",
     L"Set rs = c.Execute(\"SELECT id FROM t WHERE id = 2\")\n"
     L"a = Array(\"zero\", \"one\", \"two\")\n"
     L"out.Write a(rs(\"id\")) & \"|\" & -rs(\"id\") & \"|\" & (rs(\"id\") > 1)\n",
     L"two|-2|True"},
    // Built-ins read a field by its value: a NULL column is Null to IsNull,
    // Trim and Hex, which give Null for it; numbers and texts convert.
    {"FieldsAsBuiltinArguments",
     L"Set rs = c.Execute(\"SELECT NULL AS note, name, price, '7' AS n FROM t WHERE id = 1\")\n"
     L"out.Write IsNull(rs(\"note\")) & \"|\" & IsNull(rs(\"name\")) & \"|[\" & Trim(rs(\"note\")) & \"]|\" & "
     L"UCase(rs(\"name\")) & \"|\" & Round(rs(\"price\")) & \"|\" & String(rs(\"n\"), \"*\") & \"|\" & "
     L"Replace(rs(\"price\"), \".\", \",\")\n"
     L"On Error Resume Next\nx = Hex(rs(\"note\"))\nout.Write \"|\" & Err.Number\n",
     L"True|False|[]|APPLE|2|*******|1,5|0"},
    {"CommandWithAppendedParameter",
     L"Set cmd = CreateObject(\"KELDB.Command\")\n"
     L"Set cmd.ActiveConnection = c\n"
     L"cmd.CommandText = \"SELECT name FROM t WHERE id = ?\"\n"
     L"cmd.Parameters.Append cmd.CreateParameter(\"id\", 20, 1, 0, 2)\n"
     L"Set rs = cmd.Execute\n"
     L"out.Write rs(\"name\") & \"|\" & cmd.Parameters.Count & \"|\" & cmd.Parameters.Item(\"ID\").Value\n",
     L"pear|1|2"},
    // The parameter keeps its value, not a reference to the Sub's local.
    {"ParameterFromALocalOutlivesItsSub",
     L"Sub AddParameter(cmd)\n  Dim local\n  local = 1\n"
     L"  Set p = cmd.CreateParameter(\"id\", 20, 1, 0, local)\n"
     L"  p.Value = local\n  cmd.Parameters.Append p\nEnd Sub\n"
     L"Set cmd = CreateObject(\"KELDB.Command\")\n"
     L"Set cmd.ActiveConnection = c\n"
     L"cmd.CommandText = \"SELECT name FROM t WHERE id = ?\"\n"
     L"AddParameter cmd\n"
     L"Set rs = cmd.Execute\n"
     L"out.Write rs(\"name\")\n",
     L"apple"},
    {"CommandWithArrayOfValues",
     L"Set cmd = CreateObject(\"KELDB.Command\")\n"
     L"Set cmd.ActiveConnection = c\n"
     L"cmd.CommandText = \"UPDATE t SET price = ? WHERE id = ?\"\n"
     L"values = Array(9.5, 1)\n"
     L"cmd.Execute n, values\n"
     L"Set rs = c.Execute(\"SELECT price FROM t WHERE id = 1\")\n"
     L"out.Write n & \"|\" & rs(\"price\")\n",
     L"1|9.5"},
    // One member name reached on objects of several classes from the same
    // place: each class numbers its members its own way (Close, State and
    // Execute differ between them), and each object answers for itself.
    {"SameMemberOnSeveralClasses",
     L"Set cmd = CreateObject(\"KELDB.Command\")\n"
     L"Set cmd.ActiveConnection = c\n"
     L"cmd.CommandText = \"SELECT name FROM t WHERE id = 2\"\n"
     L"Function First(o)\n  a = \"SELECT name FROM t WHERE id = 1\"\n  Set r = o.Execute(a)\n"
     L"  First = r(\"name\").Value\nEnd Function\n"
     L"Set rs = c.Execute(\"SELECT id, name FROM t ORDER BY id\")\n"
     L"Set p = cmd.CreateParameter(\"x\", 20, 1, 0, 5)\n"
     L"For Each o In Array(rs(\"name\"), p, rs(\"id\"), p)\n  out.Write o.Name & \"=\" & o.Value & \",\"\nNext\n"
     L"For Each o In Array(c, cmd)\n  out.Write First(o) & \",\"\nNext\n"
     L"For Each o In Array(rs, c, rs)\n  out.Write o.State & \",\"\nNext\n"
     L"For Each o In Array(rs, c)\n  o.Close\n  out.Write o.State & \",\"\nNext\n",
     L"name=apple,x=5,id=1,x=5,apple,pear,1,1,1,0,0,"},
    // Expression columns that SQLite's driver types by their first row: every
    // cell keeps its own value and kind.
    {"ExpressionCellsKeepTheirOwnValues",
     L"c.Execute \"CREATE TABLE p (name TEXT, price REAL, qty INTEGER)\"\n"
     L"c.Execute \"INSERT INTO p VALUES ('a', NULL, 0), ('b', 3.75, 2), ('c', 12.5, 5)\"\n"
     L"Sub Column(sql)\n"
     L"  Set rs = c.Execute(sql)\n"
     L"  Do While Not rs.EOF\n"
     L"    out.Write rs(0) & \" \" & TypeName(rs(0).Value) & \";\"\n"
     L"    rs.MoveNext\n"
     L"  Loop\n"
     L"  out.Write \"|\"\n"
     L"End Sub\n"
     L"Column \"SELECT IFNULL(price, 0) AS price FROM p ORDER BY name\"\n"
     L"Column \"SELECT IFNULL(price, 0.5) AS price FROM p ORDER BY name\"\n"
     L"Column \"SELECT CASE WHEN qty > 0 THEN qty ELSE 'sold out' END AS s FROM p ORDER BY qty DESC\"\n"
     L"Column \"SELECT 1 UNION ALL SELECT 2.75 UNION ALL SELECT '007' UNION ALL SELECT 'abc'\"\n",
     L"0 Integer;3.75 Double;12.5 Double;|0.5 Double;3.75 Double;12.5 Double;|5 Integer;2 Integer;"
     L"sold out String;|1 Integer;2.75 Double;007 String;abc String;|"},
    // Whole-number parameters take their whole value: past the type's range
    // the execution fails with Overflow and stores nothing; fractions round
    // half to even.
    {"WholeNumberParametersRoundOrOverflow",
     L"Set cmd = CreateObject(\"KELDB.Command\")\n"
     L"Set cmd.ActiveConnection = c\n"
     L"cmd.CommandText = \"INSERT INTO t (id, name) VALUES (?, ?)\"\n"
     L"Set p = cmd.CreateParameter(\"id\", 3, 1, 0, 3000000000)\n"
     L"cmd.Parameters.Append p\n"
     L"cmd.Parameters.Append cmd.CreateParameter(\"name\", 20, 1, 0, 40000.7)\n"
     L"On Error Resume Next\n"
     L"cmd.Execute\n"
     L"out.Write Err.Number & \"|\" & Err.Description & \"|\"\n"
     L"On Error Goto 0\n"
     L"p.Value = 2.7\n"
     L"cmd.Execute\n"
     L"out.Write p.Value & \"|\"\n"
     L"Set rs = c.Execute(\"SELECT COUNT(*) AS n FROM t WHERE id > 2\")\n"
     L"out.Write rs(\"n\") & \"|\"\n"
     L"Set rs = c.Execute(\"SELECT id, name FROM t WHERE id = 3\")\n"
     L"out.Write rs(\"id\") & \"|\" & rs(\"name\")\n",
     L"6|Overflow|3|1|3|40001"},
    // The connection's call form: an Empty variable stores NULL; a date
    // compares with ISO date texts.
    {"CallFormBindsEmptyAsNullAndDatesAsDates",
     L"Call c(\"INSERT INTO t (id, name) VALUES (?, ?)\", 9, x)\n"
     L"Set rs = c(\"SELECT COUNT(*) AS n FROM t WHERE id = 9 AND name IS NULL\")\n"
     L"out.Write rs(\"n\") & \"|\"\n"
     L"c.Execute \"CREATE TABLE d (added TEXT)\"\n"
     L"c.Execute \"INSERT INTO d VALUES ('2024-03-15'), ('2024-03-16'), ('2024-03-17')\"\n"
     L"Set rs = c(\"SELECT COUNT(*) AS n FROM d WHERE added >= ?\", #2024/03/16#)\n"
     L"out.Write rs(\"n\") & \"|\"\n"
     L"Set rs = c(\"SELECT COUNT(*) AS n FROM d WHERE added > ?\", #2024/03/16 08:00:00#)\n"
     L"out.Write rs(\"n\") & \"|\"\n"
     L"Set rs = c(\"SELECT added FROM d WHERE added < ?\", #2024/03/16#)\n"
     L"If CDate(rs(\"added\")) = #2024/03/15# Then out.Write \"same day\"\n",
     L"1|2|1|same day"},
};

INSTANTIATE_TEST_SUITE_P(Keldb, KeldbScripts, testing::ValuesIn(kScripts), row_name);

// A call inside a loop failing, on a later round where the entry keeps the
// member's id, or on its first: the run ends with the call's error, on its
// line, after what the earlier rounds wrote.
struct LaterFailure {
  const char* name;
  const wchar_t* text;  // after kSetUp
  unsigned number;
  const wchar_t* description;
  ULONG line;  // counted from 0, kSetUp's lines included
  const wchar_t* output;
};

std::ostream& operator<<(std::ostream& os, const LaterFailure& f) { return os << f.name; }

class LaterFailures : public DatabaseFolder<LaterFailure> {};

TEST_P(LaterFailures, EndTheRunOnTheirLine) {
  const LaterFailure& f = GetParam();
  Engine engine;
  EXPECT_TRUE(FAILED(engine.run(script_text((std::wstring(kSetUp) + f.text).c_str()))));
  ASSERT_EQ(engine.site->errors.size(), 1u);
  const engine_host::ReportedError& e = engine.site->errors[0];
  EXPECT_EQ(e.wCode, f.number);
  EXPECT_EQ(e.source, L"KELDB.Recordset");
  EXPECT_EQ(e.description, f.description);
  EXPECT_EQ(e.line, f.line);
  EXPECT_EQ(engine.output(), f.output);
}

constexpr const wchar_t* kNoCurrent =
    L"Either BOF or EOF is True, or the current record has been deleted. Requested operation requires a current "
    L"record.";
constexpr const wchar_t* kNotInCollection =
    L"Item cannot be found in the collection corresponding to the requested name or ordinal.";
const LaterFailure kLaterFailures[] = {
    {"MemberStatementPastTheLastRow",
     L"Set rs = c.Execute(\"SELECT id FROM t ORDER BY id\")\n"
     L"For i = 1 To 3\n"
     L"  out.Write i & \";\"\n"
     L"  rs.MoveNext\n"
     L"Next\n",
     3021, kNoCurrent, 8, L"1;2;3;"},
    {"FieldReadPastTheLastRow",
     L"Set rs = c.Execute(\"SELECT id, name FROM t ORDER BY id\")\n"
     L"For i = 1 To 3\n"
     L"  x = rs(\"name\").Value\n"
     L"  out.Write x & \";\"\n"
     L"  rs.MoveNext\n"
     L"Next\n",
     3021, kNoCurrent, 7, L"apple;pear;"},
    {"MissingColumnWrittenInTheProgram",
     L"Set rs = c.Execute(\"SELECT id, name FROM t ORDER BY id\")\n"
     L"For i = 1 To 2\n"
     L"  out.Write i & \";\"\n"
     L"  x = rs(\"nome\").Value\n"
     L"Next\n",
     3265, kNotInCollection, 8, L"1;"},
    {"ColumnMissingFromALaterRecordset",
     L"Set rs = c.Execute(\"SELECT id, name FROM t ORDER BY id\")\n"
     L"For i = 1 To 3\n"
     L"  out.Write rs(\"name\").Value & \";\"\n"
     L"  If i = 2 Then Set rs = c.Execute(\"SELECT id FROM t\")\n"
     L"Next\n",
     3265, kNotInCollection, 7, L"apple;apple;"},
    {"CellWithoutValueMissingFromALaterRecordset",
     L"Set rs = c.Execute(\"SELECT id, name FROM t ORDER BY id\")\n"
     L"For i = 1 To 3\n"
     L"  out.Write FormatNumber(rs(\"id\"), 1) & \";\"\n"
     L"  If i = 2 Then Set rs = c.Execute(\"SELECT name FROM t\")\n"
     L"Next\n",
     3265, kNotInCollection, 7, L"1.0;1.0;"},
    {"LoopConditionOnAClosedRecordset",
     L"Set rs = c.Execute(\"SELECT id FROM t ORDER BY id\")\n"
     L"Do While Not rs.EOF\n"
     L"  out.Write rs(\"id\").Value & \";\"\n"
     L"  rs.Close\n"
     L"Loop\n",
     3704, L"Operation is not allowed when the object is closed.", 6, L"1;"},
};

INSTANTIATE_TEST_SUITE_P(Keldb, LaterFailures, testing::ValuesIn(kLaterFailures), row_name);

// Reads of a closed recordset and of a field of it, in every statement shape.
#define CLOSED_RECORDSET                          \
  L"Set c = CreateObject(\"KELDB.Connection\")\n" \
  L"c.Open \"@DB@\"\n"                            \
  L"Set rs = c.Execute(\"SELECT 1 AS a\")\n"      \
  L"Set f = rs.Fields(0)\n"                       \
  L"rs.Close\n"
constexpr const wchar_t* kClosed = L"Operation is not allowed when the object is closed.";
constexpr const wchar_t* kNoField = L"Field object is not available.";
const failed_reads::Target kClosedReads[] = {
    {"RecordsetEOF", CLOSED_RECORDSET, L"rs.EOF", 3704, L"KELDB.Recordset", kClosed},
    {"RecordsetRecordCount", CLOSED_RECORDSET, L"rs.RecordCount", 3704, L"KELDB.Recordset", kClosed},
    {"FieldValue", CLOSED_RECORDSET, L"f.Value", 3420, L"KELDB.Recordset", kNoField},
    {"FieldName", CLOSED_RECORDSET, L"f.Name", 3420, L"KELDB.Recordset", kNoField},
};
#undef CLOSED_RECORDSET

class FailedReads : public DatabaseFolder<failed_reads::Case> {};

TEST_P(FailedReads, KeepTheirError) {
  Engine engine;
  failed_reads::check(engine, GetParam(), script_text(failed_reads::script_of(GetParam()).c_str()));
}

INSTANTIATE_TEST_SUITE_P(Keldb, FailedReads, testing::ValuesIn(failed_reads::cases(kClosedReads)),
                         failed_reads::case_name);

}  // namespace
