// Classic data pages on the database library: the objects created by their
// ADO names, and the members such pages use beyond the forward-only reads.
#include <gtest/gtest.h>

#include "engine_host/engine_host.h"
#include "keldb/scripts/script_database.h"
#include "row_name.h"

namespace {

using keldb_scripts::DatabaseFolder;
using keldb_scripts::Script;

class AdoScripts : public DatabaseFolder<Script> {};

// Five items; the pear has no note.
constexpr const wchar_t* kAdoSetUp =
    L"Set c = CreateObject(\"ADODB.Connection\")\n"
    L"c.Open \"@DB@\"\n"
    L"c.Execute \"CREATE TABLE items (id INTEGER, name VARCHAR(20), price REAL, note TEXT)\"\n"
    L"c.Execute \"INSERT INTO items VALUES (1, 'apple', 1.5, 'red'), (2, 'pear', 2.25, NULL), "
    L"(3, 'plum', 0.75, 'blue'), (4, 'fig', 3, 'dry'), (5, 'kiwi', 0.5, 'hairy')\"\n"
    L"Set rs = CreateObject(\"ADODB.Recordset\")\n"
    L"Const kAll = \"SELECT id, name, price, note FROM items ORDER BY id\"\n";

TEST_P(AdoScripts, WriteExpectedText) { expect_output(kAdoSetUp, GetParam()); }

const Script kAdoScripts[] = {
    // A recordset made by its ADO name is closed until its Open; the
    // connection string may name ODBC's own provider.
    {"CreatedClosedAndOpenedOverAConnection",
     L"out.Write rs.State & \"|\"\n"
     L"rs.Open kAll, c, 3, 1\n"
     L"out.Write rs.State & rs.RecordCount & rs.CursorType & rs.LockType & \"|\" & rs(\"name\") & \"|\"\n"
     L"rs.Close\n"
     L"rs.Open \"SELECT COUNT(*) AS n FROM items\", \"Provider=MSDASQL.1;@DB@\"\n"
     L"out.Write rs(\"n\") & rs.ActiveConnection.State\n"
     L"rs.Close\n"
     L"out.Write rs.State\n",
     L"0|1531|apple|510"},
    // Set beforehand, as classic pages often do.
    {"OpenWithConnectionAndSourceSetBefore",
     L"Set rs.ActiveConnection = c\n"
     L"rs.Source = \"SELECT name FROM items WHERE id > 3 ORDER BY id\"\n"
     L"rs.Open\n"
     L"Do Until rs.EOF : out.Write rs(0) & \";\" : rs.MoveNext : Loop\n"
     L"out.Write rs.Source\n",
     L"fig;kiwi;SELECT name FROM items WHERE id > 3 ORDER BY id"},
    // Without Set: the connection's value is its ConnectionString, from
    // which the recordset opens a connection of its own when the engine
    // hands over the value rather than the object.
    {"ConnectionGivenWithoutSet",
     L"rs.ActiveConnection = c\n"
     L"rs.Open \"SELECT COUNT(*) FROM items\"\n"
     L"out.Write rs(0) & (c.ConnectionString = c) & (InStr(c, \"Driver=SQLite3\") = 1)\n",
     L"5TrueTrue"},
    // A table by its name (adCmdTable), a Command as the source.
    {"OpenTableAndCommand",
     L"rs.Open \"items\", c, , , 2\n"
     L"out.Write rs.RecordCount & rs.Fields.Count & \"|\"\n"
     L"rs.Close\n"
     L"Set cmd = CreateObject(\"ADODB.Command\")\n"
     L"Set cmd.ActiveConnection = c\n"
     L"cmd.CommandText = \"SELECT name FROM items WHERE id = ?\"\n"
     L"cmd.Parameters.Append cmd.CreateParameter(\"id\", 3, 1, , 4)\n"
     L"rs.Open cmd\n"
     L"out.Write rs(\"name\")\n",
     L"54|fig"},
    // Opened again over other columns: the Field kept from the first reads
    // as gone, and names find the new columns.
    {"ReopenedOverOtherColumns",
     L"rs.Open kAll, c\n"
     L"Set f = rs(\"name\")\n"
     L"rs.Close\n"
     L"rs.Open \"SELECT note AS name, id FROM items WHERE id = 3\", c\n"
     L"out.Write rs(\"name\") & rs(1) & \"|\"\n"
     L"On Error Resume Next\n"
     L"x = f.Value\n"
     L"out.Write Err.Number\n",
     L"blue3|3420"},
    // Both ways: MoveLast, MovePrevious past the first row (BOF), MoveNext
    // back onto it, MovePrevious from past the last row.
    {"MovesBothWays",
     L"rs.Open kAll, c, 3\n"
     L"rs.MoveLast : out.Write rs(\"name\") & \";\"\n"
     L"rs.MovePrevious : out.Write rs(\"name\") & \";\"\n"
     L"rs.MoveFirst : rs.MovePrevious : out.Write rs.BOF & rs.EOF & \";\"\n"
     L"rs.MoveNext : out.Write rs(\"name\") & \";\"\n"
     L"rs.MoveLast : rs.MoveNext : out.Write rs.EOF & \";\"\n"
     L"rs.MovePrevious : out.Write rs(\"name\")\n",
     L"kiwi;fig;TrueFalse;apple;True;kiwi"},
    // Move n from the current row, from a bookmark, past either end.
    {"MoveByRows",
     L"rs.Open kAll, c, 3\n"
     L"rs.Move 2 : out.Write rs(\"id\") & \";\"\n"
     L"rs.Move -1 : out.Write rs(\"id\") & \";\"\n"
     L"rs.Move 0, 2 : out.Write rs(\"id\") & \";\"\n"
     L"rs.Move 1, 1 : out.Write rs(\"id\") & \";\"\n"
     L"rs.Move 10 : out.Write rs.EOF & \";\"\n"
     L"rs.Move -2 : out.Write rs(\"id\") & \";\"\n"
     L"rs.Move -10 : out.Write rs.BOF & \";\"\n"
     L"On Error Resume Next\n"
     L"rs.Move -1 : out.Write Err.Number\n",
     L"3;2;5;2;True;4;True;3021"},
    // Positions and pages: -2 before the first row, -3 past the last.
    {"PositionsAndPages",
     L"rs.Open kAll, c, 3\n"
     L"out.Write rs.PageSize & rs.AbsolutePosition & rs.AbsolutePage & \"|\"\n"
     L"rs.PageSize = 2\n"
     L"out.Write rs.PageCount & \"|\"\n"
     L"rs.AbsolutePage = 3 : out.Write rs(\"id\") & rs.AbsolutePosition & rs.AbsolutePage & \"|\"\n"
     L"rs.AbsolutePosition = 2 : out.Write rs(\"name\") & rs.AbsolutePage & \"|\"\n"
     L"rs.MoveLast : rs.MoveNext : out.Write rs.AbsolutePosition & rs.AbsolutePage & \"|\"\n"
     L"rs.MoveFirst : rs.MovePrevious : out.Write rs.AbsolutePosition & \"|\"\n"
     L"On Error Resume Next\n"
     L"rs.AbsolutePage = 4 : out.Write Err.Number & \";\" : Err.Clear\n"
     L"rs.AbsolutePosition = 0 : out.Write Err.Number & \";\" : Err.Clear\n"
     L"rs.PageSize = 0 : out.Write Err.Number & rs.PageSize\n",
     L"1011|3|553|pear1|-3-3|-2|3001;3001;30012"},
    // The classic paging loop.
    {"PagingLoop",
     L"rs.Open kAll, c, 3, 1\n"
     L"rs.PageSize = 2\n"
     L"For page = 1 To rs.PageCount\n"
     L"  rs.AbsolutePage = page\n"
     L"  For i = 1 To rs.PageSize\n"
     L"    If rs.EOF Then Exit For\n"
     L"    out.Write rs(\"id\")\n"
     L"    rs.MoveNext\n"
     L"  Next\n"
     L"  out.Write \";\"\n"
     L"Next\n",
     L"12;34;5;"},
    // GetRows: fields by rows from the current row on, a count, a
    // bookmark, chosen fields; the rows read are passed.
    {"GetRows",
     L"rs.Open kAll, c, 3\n"
     L"a = rs.GetRows()\n"
     L"out.Write UBound(a, 1) & UBound(a, 2) & a(1, 0) & a(2, 4) & IsNull(a(3, 1)) & rs.EOF & \"|\"\n"
     L"rs.MoveFirst : rs.MoveNext\n"
     L"a = rs.GetRows(2)\n"
     L"out.Write UBound(a, 2) & a(0, 0) & a(0, 1) & rs(\"id\") & \"|\"\n"
     L"a = rs.GetRows(-1, 1, Array(\"name\", \"ID\"))\n"
     L"out.Write UBound(a, 1) & UBound(a, 2) & a(0, 0) & a(1, 4) & \"|\"\n"
     L"a = rs.GetRows(1, 2, 1)\n"
     L"out.Write UBound(a, 1) & a(0, 0)\n",
     L"34apple0.5TrueTrue|1234|14apple5|0kiwi"},
    // GetString: tab and CR by default, each row closed by its delimiter;
    // Null as the text given for it.
    {"GetString",
     L"rs.Open \"SELECT id, note FROM items WHERE id < 4 ORDER BY id\", c\n"
     L"out.Write Replace(Replace(rs.GetString(), vbTab, \"<t>\"), vbCr, \"<r>\") & \"|\"\n"
     L"rs.MoveFirst\n"
     L"out.Write rs.GetString(2, 2, \",\", \";\", \"-\") & rs(\"id\") & \"|\"\n"
     L"out.Write rs.GetString(, , \"=\", \"/\")\n",
     L"1<t>red<r>2<t><r>3<t>blue<r>|1,red;2,-;3|3=blue/"},
    // Neither reads past the last row.
    {"GetRowsAndGetStringAtEof",
     L"rs.Open \"SELECT id FROM items WHERE id > 9\", c\n"
     L"On Error Resume Next\n"
     L"a = rs.GetRows() : out.Write Err.Number & \";\" : Err.Clear\n"
     L"s = rs.GetString() : out.Write Err.Number & \";\" & Err.Description\n",
     L"3021;3021;Either BOF or EOF is True, or the current record has been deleted. Requested operation requires "
     L"a current record."},
    // A field's name, ADO type and size; For Each walks the fields, on no
    // row too (a table's heading).
    {"FieldsDescribed",
     L"rs.Open kAll, c\n"
     L"For Each f In rs.Fields\n"
     L"  out.Write f.Name & \":\" & f.Type & \":\" & f.ActualSize & \";\"\n"
     L"Next\n"
     L"rs.MoveNext\n"
     L"out.Write rs.Fields(3).ActualSize & rs(\"price\").ActualSize & \"|\"\n"
     L"rs.Close\n"
     L"rs.Open \"SELECT id, name FROM items WHERE id > 9\", c\n"
     L"For Each f In rs.Fields : out.Write f.Name & \";\" : Next\n",
     L"id:3:4;name:200:5;price:5:8;note:201:3;08|id;name;"},
    // Kept and read back, without effect.
    {"SettingsKeptAndReadBack",
     L"out.Write c.CursorLocation & c.CommandTimeout & c.ConnectionTimeout & \"|\"\n"
     L"c.CursorLocation = 3 : c.CommandTimeout = 90 : c.ConnectionTimeout = 5\n"
     L"out.Write c.CursorLocation & c.CommandTimeout & c.ConnectionTimeout & \"|\"\n"
     L"rs.CursorLocation = 3 : rs.CursorType = 3 : rs.LockType = 3\n"
     L"out.Write rs.CursorLocation & rs.CursorType & rs.LockType & \"|\"\n"
     L"rs.Open kAll, c\n"
     L"On Error Resume Next\n"
     L"rs.CursorType = 0 : out.Write Err.Number & rs.CursorType & \"|\"\n"
     L"Set cmd = CreateObject(\"ADODB.Command\")\n"
     L"cmd.CommandTimeout = 0 : cmd.Prepared = True\n"
     L"out.Write cmd.CommandTimeout & cmd.Prepared\n",
     L"23015|3905|333|37053|0True"},
    // A rolled-back change is gone, a committed one stays; the level reads 1.
    {"TransactionsRolledBackAndCommitted",
     L"level = c.BeginTrans\n"
     L"c.Execute \"DELETE FROM items\"\n"
     L"c.RollbackTrans\n"
     L"out.Write level & c.Execute(\"SELECT COUNT(*) FROM items\")(0) & \"|\"\n"
     L"c.BeginTrans\n"
     L"c.Execute \"DELETE FROM items WHERE id = 5\"\n"
     L"c.CommitTrans\n"
     L"out.Write c.Execute(\"SELECT COUNT(*) FROM items\")(0) & \"|\"\n"
     L"On Error Resume Next\n"
     L"c.CommitTrans : out.Write Err.Number & \";\" : Err.Clear\n"
     L"c.BeginTrans : c.BeginTrans : out.Write Err.Number & \";\" & Err.Description\n",
     L"15|4|-2147168242;-2147168237;Only one transaction can be active on this session."},
    // A transaction still open when its connection closes is rolled back,
    // and the connection (the pool's next Open of the same text) is back
    // under autocommit.
    {"TransactionLeftOpenRolledBackAtClose",
     L"Set d = CreateObject(\"ADODB.Connection\")\n"
     L"d.Open \"@DB@\"\n"
     L"d.BeginTrans\n"
     L"d.Execute \"DELETE FROM items\"\n"
     L"d.Close\n"
     L"out.Write c.Execute(\"SELECT COUNT(*) FROM items\")(0) & \"|\"\n"
     L"d.Open \"@DB@\"\n"
     L"d.Execute \"DELETE FROM items WHERE id = 1\"\n"
     L"Set d = Nothing\n"
     L"out.Write c.Execute(\"SELECT COUNT(*) FROM items\")(0)\n",
     L"5|4"},
    // The driver's records of the last failure, numbered as ADO numbers
    // them; a call that succeeds empties the collection.
    {"ErrorsCollection",
     L"On Error Resume Next\n"
     L"c.Execute \"SELECT x FROM nowhere\"\n"
     L"out.Write (c.Errors.Count > 0) & \";\" & (Err.Number <> 0) & \";\"\n"
     L"For Each e In c.Errors\n"
     L"  out.Write e.Number & \":\" & Len(e.SQLState) & \":\" & (InStr(e.Description, \"nowhere\") > 0) & \";\"\n"
     L"Next\n"
     L"out.Write (c.Errors(0).Description = c.Errors(0)) & \";\"\n"
     L"c.Execute \"SELECT 1\"\n"
     L"out.Write c.Errors.Count & \";\"\n"
     L"x = c.Errors(0) : out.Write Err.Number\n",
     L"True;True;-2147467259:5:True;True;0;3265"},
    // A parameter list walked, and read by name or position from the command.
    {"ParametersWalkedAndIndexed",
     L"Set cmd = CreateObject(\"ADODB.Command\")\n"
     L"cmd.ActiveConnection = \"@DB@\"\n"
     L"cmd.CommandText = \"SELECT name FROM items WHERE id BETWEEN ? AND ?\"\n"
     L"cmd.Parameters.Append cmd.CreateParameter(\"lo\", 3, 1, , 2)\n"
     L"cmd.Parameters.Append cmd.CreateParameter(\"hi\", 3, 1, , 3)\n"
     L"For Each p In cmd.Parameters\n"
     L"  out.Write p.Name & \"=\" & p.Value & \";\"\n"
     L"  If p.Name = \"lo\" Then cmd.Parameters.Append cmd.CreateParameter(\"extra\", 3, 1, , 0)\n"
     L"Next\n"
     L"cmd.Parameters.Delete \"extra\"\n"
     L"out.Write cmd.Parameters(\"HI\").Value & cmd.Parameters(0).Name & \";\"\n"
     L"Set r = cmd.Execute\n"
     L"Do Until r.EOF : out.Write r(0) : r.MoveNext : Loop\n",
     L"lo=2;hi=3;3lo;pearplum"},
    // Changing rows through a recordset is refused, naming the member and
    // what to write instead.
    {"ChangesThroughTheRecordsetRefused",
     L"rs.Open kAll, c, 1, 3\n"
     L"On Error Resume Next\n"
     L"For Each m In Array(\"AddNew\", \"Update\", \"Delete\", \"UpdateBatch\")\n"
     L"  Err.Clear\n"
     L"  Execute \"rs.\" & m\n"
     L"  out.Write Err.Number & \":\" & (InStr(Err.Description, \"rs.\" & m & \".\") > 0) & \":\" & "
     L"(InStr(Err.Description, \" with ? parameters\") > 0) & \";\"\n"
     L"Next\n",
     L"3251:True:True;3251:True:True;3251:True:True;3251:True:True;"},
    // A provider other than ODBC's is refused, naming what to write.
    {"OtherProvidersRefused",
     L"Set d = CreateObject(\"ADODB.Connection\")\n"
     L"On Error Resume Next\n"
     L"d.Open \"Provider=SQLOLEDB;Data Source=x\"\n"
     L"out.Write Err.Number & \":\" & d.State & \":\" & (InStr(Err.Description, \"Provider=SQLOLEDB\") > 0) & \":\" & "
     L"(InStr(Err.Description, \"Driver=SQLite3;Database=\") > 0) & \";\"\n"
     L"Err.Clear\n"
     L"rs.Open \"SELECT 1\", \"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=shop.mdb\"\n"
     L"out.Write Err.Number & \":\" & rs.State\n",
     L"3706:0:True:True;3706:0"},
    // A recordset let go of its connection keeps its rows when that closes.
    {"DisconnectedRecordset",
     L"Set d = CreateObject(\"ADODB.Connection\")\n"
     L"d.Open \"@DB@\"\n"
     L"rs.CursorLocation = 3\n"
     L"rs.Open kAll, d, 3, 4\n"
     L"Set rs.ActiveConnection = Nothing\n"
     L"d.Close\n"
     L"rs.MoveLast\n"
     L"out.Write rs(\"name\") & rs.RecordCount & (rs.ActiveConnection Is Nothing)\n",
     L"kiwi5True"},
    // Errors of the ADO library carry its numbers.
    {"AdoErrorNumbers",
     L"On Error Resume Next\n"
     L"x = rs.EOF : out.Write Err.Number & \";\" : Err.Clear\n"
     L"rs.Open kAll, c\n"
     L"rs.Open kAll, c : out.Write Err.Number & \";\" : Err.Clear\n"
     L"x = rs(\"nothing\") : out.Write Err.Number & \";\" : Err.Clear\n"
     L"rs.MoveLast : rs.MoveNext : rs.MoveNext : out.Write Err.Number\n",
     L"3704;3705;3265;3021"},
    // The stream classic pages create: text in, bytes out, a file read back.
    {"StreamByItsAdoName",
     L"Set s = CreateObject(\"ADODB.Stream\")\n"
     L"s.Type = 2 : s.Charset = \"utf-8\" : s.Open\n"
     L"s.WriteText \"h\" & ChrW(233)\n"
     L"s.SaveToFile \"@DIR@/s.txt\", 2\n"
     L"s.Position = 0 : s.Type = 1\n"
     L"b = s.Read\n"
     L"out.Write UBound(b) & s.EOS & s.State & \";\"\n"
     L"s.Close\n"
     L"On Error Resume Next\n"
     L"x = s.Size : out.Write Err.Number & \";\" : Err.Clear\n"
     L"s.Open : s.Type = 2 : s.Charset = \"utf-8\"\n"
     L"s.LoadFromFile \"@DIR@/s.txt\"\n"
     L"out.Write (s.ReadText = \"h\" & ChrW(233)) & \";\"\n"
     L"s.LoadFromFile \"@DIR@/missing.txt\" : out.Write Err.Number\n",
     L"2True1;3704;True;3002"},
};

INSTANTIATE_TEST_SUITE_P(Ado, AdoScripts, testing::ValuesIn(kAdoScripts), row_name);

}  // namespace
