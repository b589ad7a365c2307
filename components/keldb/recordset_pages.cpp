// The Recordset members classic data pages use besides the forward-only
// reads: Open over a connection or a connection string, moves both ways,
// paging, GetRows and GetString, the properties kept without effect, and the
// changes through a recordset, refused with what to write instead. Every row
// is in memory, so each of them is a matter of positions.
#include <atomic>
#include <string>
#include <vector>

#include "components/keldb/bind_conversions.h"
#include "components/keldb/command.h"
#include "components/keldb/command_execution.h"
#include "components/keldb/connection_execution.h"
#include "components/keldb/recordset.h"
#include "components/keldb/recordset_members.h"
#include "kel/wait_cancel.h"

namespace keldb {

namespace {

// The source name that every error recorded in this file carries, including the refusals and the
// interrupt error.
constexpr const wchar_t* kSource = L"KELDB.Recordset";

// BookmarkEnum: where GetRows and Move count from.
constexpr int64_t kBookmarkCurrent = 0, kBookmarkFirst = 1, kBookmarkLast = 2;
// PositionEnum: AbsolutePosition and AbsolutePage off a row.
constexpr int64_t kPositionUnknown = -1, kPositionBof = -2, kPositionEof = -3;
// CommandTypeEnum values Open's options may hold, and the execution flags
// (asynchronous work, no records) that change nothing here.
constexpr int64_t kCmdTable = 2, kCmdStoredProc = 4, kCmdFile = 0x100, kCmdTableDirect = 0x200;
// statement_for clears these bits from the options before it compares the command kind. For
// example, a table kind combined with one of these flags (2 | 0x10 = 0x12) still reads as kind 2.
constexpr int64_t kExecutionFlags = 0x10 | 0x20 | 0x40 | 0x80 | 0x400 | 0x800;
// StringFormatEnum: the one format GetString writes.
constexpr int64_t kClipString = 2;

// Each helper records its error as the last error and returns that HRESULT, so a caller can record
// and fail in one statement.
HRESULT no_current() { return set_last_error(KELDB_E_NO_CURRENT, kSource, kNoCurrentMessage); }
HRESULT bad_arguments() { return set_last_error(KELDB_E_ARGUMENTS, kSource, kArgumentsMessage); }
HRESULT bad_connection() { return set_last_error(KELDB_E_BAD_CONNECTION, kSource, kBadConnectionMessage); }

// Argument i when the script gave it: neither absent nor left out (a, , c).
const VARIANT* given(const Call& call, unsigned i) {
  // An argument past the count and one the script left out both give null, and every caller treats
  // null as "use the default". In `Open "SELECT 1", , 3`, argument 1 is null and argument 2 is
  // given.
  return i < call.count() && !is_missing(call.arg(i)) ? call.arg(i) : nullptr;
}

// The run's script timeout or stop, seen by long work between rows: the
// watchdog calls the cancel registered here from its own thread.
class RunInterrupt {
public:
  // The out flag reports an interrupt that happened before registration. raised_ is set at once in
  // that case, so the first look at row 0 already stops the loop.
  RunInterrupt() {
    int interrupted = 0;
    registration_ = CoRegisterWaitCancel(&RunInterrupt::raise, &raised_, &interrupted);
    if (interrupted) raised_.store(true, std::memory_order_relaxed);
  }
  // Revoking here means the watchdog never writes raised_ after the stack object is gone. The
  // object lives only for one GetRows or GetString loop.
  ~RunInterrupt() { CoRevokeWaitCancel(registration_); }
  // The watchdog holds the address of raised_, so a copy would watch a flag that nobody raises.
  RunInterrupt(const RunInterrupt&) = delete;
  RunInterrupt& operator=(const RunInterrupt&) = delete;

  // Read once every kRowsPerLook rows.
  bool raised(size_t row) const { return row % kRowsPerLook == 0 && raised_.load(std::memory_order_relaxed); }

private:
  // Rows 0, 256, 512 and so on look at the flag. An interrupt raised at row 1 therefore stops the
  // loop at row 256, and one raised before the loop stops it at row 0.
  static constexpr size_t kRowsPerLook = 256;
  // This runs on the watchdog's thread. It only stores the flag, so no other data is ordered with
  // it.
  static void raise(void* flag) { static_cast<std::atomic<bool>*>(flag)->store(true, std::memory_order_relaxed); }
  std::atomic<bool> raised_{false};
  void* registration_ = nullptr;
};

// GetRows and GetString return this error after dropping what they had built so far. The HRESULT
// is passed through as written.
HRESULT interrupted() {
  return set_last_error(static_cast<HRESULT>(0x80040E4Eu), kSource,
                        L"Operation cancelled: the page was interrupted (script timeout or server stop).");
}

// A Command given as Open's source; null for anything else.
CommandObject* command_of(const VARIANT* source) {
  const VARIANT* v = nullptr;
  // The source may come as a reference; the followed value is the one checked. A null or failed
  // source is not a Command, and open_statement then reads it as text.
  if (!source || FAILED(follow_references(source, &v))) return nullptr;
  if ((v->vt != VT_DISPATCH && v->vt != VT_UNKNOWN) || !v->punkVal) return nullptr;
  IKELDBCommand* command = nullptr;
  if (FAILED(v->punkVal->QueryInterface(IID_IKELDBCommand, reinterpret_cast<void**>(&command))) || !command)
    return nullptr;
  command->Release();  // the script's reference keeps it for the call
  // The dynamic_cast gives null for an object whose IKELDBCommand is not a CommandObject, so such
  // an object is not run as a Command.
  return dynamic_cast<CommandObject*>(command);
}

// Our Connection behind an object given as a connection; null for anything else.
ConnectionObject* connection_of(IUnknown* object) {
  IKELDBConnection* connection = nullptr;
  if (!object || FAILED(object->QueryInterface(IID_IKELDBConnection, reinterpret_cast<void**>(&connection))) ||
      !connection)
    return nullptr;
  connection->Release();  // the caller's reference keeps it
  // The same shape as command_of. A null result makes connection_for_open and ActiveConnection
  // refuse the object.
  return dynamic_cast<ConnectionObject*>(connection);
}

// What a statement's text becomes under Open's options: a table's rows, a
// procedure's call, or itself.
HRESULT statement_for(const std::wstring& source, int64_t options, std::wstring& sql) {
  // The -1 that Open passes when no options were given reads as kind 0, a plain statement. For
  // example, options 0x212 give kind 0x200, a direct table.
  const int64_t kind = options < 0 ? 0 : options & ~kExecutionFlags;
  // The file bit is tested alone, so it refuses the open whatever other kind bits come with it.
  if (kind & kCmdFile)
    return set_last_error(KELDB_E_NOT_SUPPORTED, kSource,
                          L"Operation is not supported: a recordset is not opened from a saved file here; open it "
                          L"from a statement.");
  // The name goes into the text unquoted, so any source that fails is_procedure_name is an
  // argument error. For example, items becomes SELECT * FROM items.
  if (kind == kCmdTable || kind == kCmdTableDirect) {
    if (!is_procedure_name(source)) return bad_arguments();
    sql = L"SELECT * FROM " + source;
    return S_OK;
  }
  // A procedure kind becomes a call with no parameters, built by the same rewrite that Commands
  // use.
  if (kind == kCmdStoredProc) return rewrite_stored_procedure(source, {}, false, sql);
  // Any other kind, known or not, runs the source text unchanged.
  sql = source;
  return S_OK;
}

// The text GetString writes for a cell.
void append_cell_text(const ResultCell& cell, const std::wstring& null_text, std::wstring& out) {
  // A null cell writes nullExpr, which is empty unless GetString was given one. Text is decoded
  // from UTF-8, and booleans become True or False. Other kinds go through a VARIANT and the
  // system's conversion to text. If either step fails, nothing is written, and the cell stays
  // empty between its delimiters.
  switch (cell.kind) {
    case kNull:
      out += null_text;
      return;
    case kText:
      out += utf8_to_wide(cell.data);
      return;
    case kBoolean:
      out += cell.boolean ? L"True" : L"False";
      return;
    default: {
      _variant_t value, text;
      if (SUCCEEDED(result_cell_to_variant(cell, &value)) && SUCCEEDED(VariantChangeType(&text, &value, 0, VT_BSTR)))
        out.append(text.bstrVal ? text.bstrVal : L"", kel::text_length(text.bstrVal));
      return;
    }
  }
}

// Pairs a change member's DISPID with the message naming the parameterized statement to write
// instead.
struct ChangeRefusal {
  DISPID member;
  const wchar_t* text;
};
// refuse_change searches this table in order. A DISPID that is not listed gives member-not-found.
constexpr ChangeRefusal kChangeRefusals[] = {
    {kAddNewMember,
     L"Operation is not supported: rs.AddNew. Rows are not changed through a recordset here; write the INSERT "
     L"with ? parameters instead: conn \"INSERT INTO items (name, price) VALUES (?, ?)\", name, price"},
    {kUpdateMember,
     L"Operation is not supported: rs.Update. Rows are not changed through a recordset here; write the UPDATE "
     L"with ? parameters instead: conn \"UPDATE items SET price = ? WHERE id = ?\", price, id"},
    {kDeleteMember,
     L"Operation is not supported: rs.Delete. Rows are not changed through a recordset here; write the DELETE "
     L"with ? parameters instead: conn \"DELETE FROM items WHERE id = ?\", id"},
    {kUpdateBatchMember,
     L"Operation is not supported: rs.UpdateBatch. Rows are not changed through a recordset here; write each "
     L"INSERT or UPDATE with ? parameters instead: conn \"UPDATE items SET price = ? WHERE id = ?\", price, id"},
};

}  // namespace

// Maps the ODBC SQL type a driver reports for a column to an ADO DataTypeEnum code. Several ODBC
// codes share one result: numeric and decimal both give 131, and both the older and the newer date
// codes give 133. Any code not listed, including driver-specific ones, gives 12.
int64_t ado_type_of(int16_t sql_type) {
  switch (sql_type) {
    case 1:  // SQL_CHAR
      return 129;
    case 12:  // SQL_VARCHAR
      return 200;
    case -1:  // SQL_LONGVARCHAR
      return 201;
    case -8:  // SQL_WCHAR
      return 130;
    case -9:  // SQL_WVARCHAR
      return 202;
    case -10:  // SQL_WLONGVARCHAR
      return 203;
    case 2:  // SQL_NUMERIC
    case 3:  // SQL_DECIMAL
      return 131;
    case 4:  // SQL_INTEGER
      return 3;
    case 5:  // SQL_SMALLINT
      return 2;
    case -6:  // SQL_TINYINT
      return 16;
    case -5:  // SQL_BIGINT
      return 20;
    case 7:  // SQL_REAL
      return 4;
    case 6:  // SQL_FLOAT
    case 8:  // SQL_DOUBLE
      return 5;
    case -7:  // SQL_BIT
      return 11;
    case 9:   // SQL_DATE
    case 91:  // SQL_TYPE_DATE
      return 133;
    case 10:  // SQL_TIME
    case 92:  // SQL_TYPE_TIME
      return 134;
    case 11:  // SQL_TIMESTAMP
    case 93:  // SQL_TYPE_TIMESTAMP
      return 135;
    case -2:  // SQL_BINARY
      return 128;
    case -3:  // SQL_VARBINARY
      return 204;
    case -4:  // SQL_LONGVARBINARY
      return 205;
    case -11:  // SQL_GUID
      return 72;
    default:
      return 12;  // adVariant
  }
}

// Empty and Null measure 0. A BSTR counts its characters, not bytes, and a byte array counts the
// elements of its first dimension. Otherwise the size is fixed by the column's ADO type; for
// example, 42 in an adInteger column gives 4.
int64_t actual_size_of(const VARIANT& value, int64_t ado_type) {
  switch (value.vt) {
    case VT_EMPTY:
    case VT_NULL:
      return 0;
    case VT_BSTR:
      return kel::text_length(value.bstrVal);
    case VT_ARRAY | VT_UI1:
      // A byte array variant with no array measures 0.
      return value.parray ? static_cast<int64_t>(value.parray->rgsabound[0].cElements) : 0;
    default:
      break;
  }
  switch (ado_type) {
    case 16:  // adTinyInt
      return 1;
    case 2:   // adSmallInt
    case 11:  // adBoolean
      return 2;
    case 3:  // adInteger
    case 4:  // adSingle
      return 4;
    case 131:  // adNumeric
      return 19;
    case 133:  // adDBDate
    case 134:  // adDBTime
      return 6;
    case 135:  // adDBTimeStamp
    case 72:   // adGUID
      return 16;
    case 5:   // adDouble
    case 20:  // adBigInt
      return 8;
    default: {
      // A number in a text or untyped column: the length of its text.
      _variant_t text;
      // For example, 3.75 in a text column gives the length of "3.75", which is 4. A value that
      // cannot become text gives 8.
      if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR))) return 8;
      return kel::text_length(text.bstrVal);
    }
  }
}

// Open

HRESULT RecordsetObject::open_source(Call& call) {
  // Open is only a method; reading or assigning it is not found.
  if (!call.has(DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
  if (call.count() > 5) return DISP_E_BADPARAMCOUNT;
  // Open source, connection, cursorType, lockType, options
  int64_t numbers[3] = {cursor_type_, lock_type_, -1};
  for (unsigned i = 2; i < 5; ++i) {
    const VARIANT* number = given(call, i);
    // Script arguments 2, 3 and 4 fill slots 0, 1 and 2.
    if (number && FAILED(variant_to_int64(number, &numbers[i - 2]))) return DISP_E_TYPEMISMATCH;
  }
  HRESULT hr = open_statement(given(call, 0), given(call, 1), numbers[2]);
  if (FAILED(hr)) return call.member(hr);
  // The settings are stored only after a successful Open, so a failed Open leaves CursorType and
  // LockType unchanged. They are written directly here, which is why the kept-setting refusal
  // while open does not apply.
  cursor_type_ = numbers[0], lock_type_ = numbers[1];
  return S_OK;
}

HRESULT RecordsetObject::open_statement(const VARIANT* source, const VARIANT* connection, int64_t options) {
  clear_last_error();
  // A second Open on an open recordset is refused before any argument is read.
  if (open_) return set_last_error(KELDB_E_OPEN, kSource, kOpenMessage);
  // A Command runs on its own connection.
  if (CommandObject* command = command_of(source)) {
    // A Command already has its connection, so giving one as well is an argument error.
    if (connection) return bad_arguments();
    IKELDBRecordset* produced = nullptr;
    HRESULT hr = command_execute(command, nullptr, &produced, nullptr, false, nullptr);
    if (FAILED(hr)) return hr;
    // The rows of the recordset the Command produced move into this one, and take_rows_of releases
    // that recordset.
    return take_rows_of(static_cast<RecordsetObject*>(produced));
  }
  // A given source replaces Source. Without one, the text set earlier through rs.Source is run, as
  // in rs.Source = "SELECT ...": rs.Open.
  if (source) {
    _bstr_t text;
    if (FAILED(variant_to_bstr(source, text.GetAddress()))) return bad_arguments();
    source_ = bstr_to_wide_string(text.GetBSTR());
  }
  if (source_.empty()) return set_last_error(KELDB_E_NO_TEXT, kSource, kNoTextMessage);
  std::wstring sql;
  // The statement is shaped before a connection is found. A refused file kind or an unusable table
  // name therefore fails without opening a connection.
  HRESULT hr = statement_for(source_, options, sql);
  if (FAILED(hr)) return hr;
  ConnectionObject* over = nullptr;
  hr = connection_for_open(connection, &over);
  if (FAILED(hr)) return hr;
  RecordsetObject* produced = nullptr;
  _bstr_t text(sql.c_str());
  hr = run_statement_into_recordset(over, text.GetBSTR(), nullptr, nullptr, &produced);
  if (SUCCEEDED(hr) && produced) return take_rows_of(produced);
  // A failure, or a statement without rows (an UPDATE): the recordset stays
  // closed, and so does a connection it made for the statement.
  if (ConnectionObject* own = own_connection_) {
    own_connection_ = nullptr;
    own->Release();
  }
  return hr;
}

// The connection comes from the argument first, then from an ActiveConnection object, then from
// stored connection text.
HRESULT RecordsetObject::connection_for_open(const VARIANT* given_connection, ConnectionObject** out) {
  std::wstring text;
  if (given_connection) {
    const VARIANT* v = nullptr;
    if (FAILED(follow_references(given_connection, &v))) return bad_connection();
    if (v->vt == VT_BSTR) {
      text = bstr_to_wide_string(v->bstrVal);
    } else if (v->vt == VT_DISPATCH || v->vt == VT_UNKNOWN) {
      ConnectionObject* connection = connection_of(v->punkVal);
      // A connection object must be open when Open runs, unlike the ActiveConnection put, which
      // accepts a closed one.
      if (!connection || !connection->is_open()) return bad_connection();
      // It is the recordset's ActiveConnection from now on.
      release_active_connection();
      active_connection_ = connection->dispatch();
      // The recordset holds its own reference; release_active_connection drops it.
      active_connection_->AddRef();
      connection_text_.clear();
      *out = connection;
      return S_OK;
    } else {
      return bad_connection();
    }
    // A string argument replaces any earlier text and also lets go of an ActiveConnection object.
    // A read of ActiveConnection then shows the connection made from the string.
    connection_text_ = text;
    release_active_connection();
  } else if (active_connection_) {
    // With no argument, a set ActiveConnection is used again only while it is still open. No
    // connection of the recordset's own is made in that case.
    ConnectionObject* connection = connection_of(active_connection_);
    if (!connection || !connection->is_open()) return bad_connection();
    *out = connection;
    return S_OK;
  } else {
    text = connection_text_;
  }
  // This fails when nothing is set at all. For example, rs.Open "SELECT 1" on a fresh recordset
  // reports a bad connection.
  if (text.empty()) return bad_connection();
  // A connection string: a connection of the recordset's own, for as long
  // as it is open (the pool makes that cheap).
  auto* own = new ConnectionObject();
  _bstr_t connect(text.c_str());
  HRESULT hr = own->Open(connect.GetBSTR(), nullptr, nullptr, 0);
  if (FAILED(hr)) {
    // Open's own record of the failure stands.
    LastErrorRecord kept = last_error();
    own->Release();
    return set_last_error(kept.hr, kept.source.c_str(), kept.description);
  }
  // A connection left from an earlier Open is released, so the recordset holds at most one
  // connection of its own.
  if (own_connection_) own_connection_->Release();
  own_connection_ = own;
  *out = own;
  return S_OK;
}

HRESULT RecordsetObject::take_rows_of(RecordsetObject* produced) {
  begin_generation();
  // The column list is shared, not rebuilt. The rows are moved, so the produced recordset holds
  // none by the time it is released.
  columns_ = produced->columns_;
  rows_ = std::move(produced->rows_);
  current_ = 0;
  has_current_ = produced->has_current_, bof_ = produced->bof_, eof_ = produced->eof_;
  open_ = produced->open_, closed_by_connection_ = false, closed_by_close_ = false;
  // The connection's list of its recordsets moves from the produced recordset to this one. This
  // recordset is then what the connection reaches when it closes, and what ActiveConnection =
  // Nothing unregisters.
  if (ConnectionObject* connection = produced->connection_) {
    connection->unregister_recordset(produced);
    produced->connection_ = nullptr;
    connection->register_recordset(this);
  }
  find_current_row();
  // This drops the reference handed over by command_execute or run_statement_into_recordset.
  produced->Release();
  return S_OK;
}

void RecordsetObject::release_active_connection() {
  // The field is cleared before the old pointer is released. With nothing set, the call does
  // nothing.
  if (IDispatch* old = active_connection_) {
    active_connection_ = nullptr;
    old->Release();
  }
}

HRESULT RecordsetObject::invoke_active_connection(Call& call) {
  if (call.has(DISPATCH_PROPERTYGET)) {
    HRESULT hr = call.check_get();
    if (FAILED(hr)) return hr;
    // The precedence is an ActiveConnection object, then the recordset's own connection, then the
    // connection whose rows it holds.
    IDispatch* connection = active_connection_ ? active_connection_
                            : own_connection_  ? own_connection_->dispatch()
                            : connection_      ? connection_->dispatch()
                                               : nullptr;
    // With no object but stored text, the property reads as that string; with neither, it reads as
    // Nothing.
    if (!connection && !connection_text_.empty()) return call.member(set_bstr(call.result(), connection_text_));
    set_dispatch_ref(call.result(), connection);
    return S_OK;
  }
  HRESULT hr = call.check_put();
  if (FAILED(hr)) return hr;
  clear_last_error();
  const VARIANT* v = nullptr;
  if (FAILED(follow_references(call.arg(0), &v))) return call.member(bad_arguments());
  // Empty, Null and Nothing all disconnect.
  const bool nothing = v->vt == VT_EMPTY || v->vt == VT_NULL ||
                       ((v->vt == VT_DISPATCH || v->vt == VT_UNKNOWN) && !v->punkVal);
  // The disconnect is handled before the open check, so an open recordset can still be let go of
  // its connection.
  if (nothing) {
    // An open recordset let go of its connection keeps its rows when that
    // closes: a disconnected recordset.
    if (connection_) connection_->unregister_recordset(this);
    connection_ = nullptr;
    release_active_connection();
    connection_text_.clear();
    return S_OK;
  }
  if (open_) return call.member(set_last_error(KELDB_E_OPEN, kSource, kOpenMessage));
  if (v->vt == VT_BSTR) {
    release_active_connection();
    connection_text_ = bstr_to_wide_string(v->bstrVal);
    return S_OK;
  }
  // A closed connection is accepted here; connection_for_open checks that it is open when Open
  // runs.
  ConnectionObject* connection = v->vt == VT_DISPATCH || v->vt == VT_UNKNOWN ? connection_of(v->punkVal) : nullptr;
  if (!connection) return call.member(bad_arguments());
  release_active_connection();
  active_connection_ = connection->dispatch();
  active_connection_->AddRef();
  connection_text_.clear();
  return S_OK;
}

HRESULT RecordsetObject::invoke_source(Call& call) {
  if (call.has(DISPATCH_PROPERTYGET)) {
    HRESULT hr = call.check_get();
    if (FAILED(hr)) return hr;
    return call.member(set_bstr(call.result(), source_));
  }
  HRESULT hr = call.check_put();
  if (FAILED(hr)) return hr;
  clear_last_error();
  // The source of an open recordset cannot change; it only applies to the next Open.
  if (open_) return call.member(set_last_error(KELDB_E_OPEN, kSource, kOpenMessage));
  _bstr_t text;
  if (FAILED(variant_to_bstr(call.arg(0), text.GetAddress()))) return DISP_E_TYPEMISMATCH;
  source_ = bstr_to_wide_string(text.GetBSTR());
  return S_OK;
}

// Moves

void RecordsetObject::position_at(int64_t target) {
  // The target is clamped to the rows. Below 0 means BOF with current_ 0. At or past the count
  // means EOF with current_ equal to the count; for example, 3 rows and target 5 give current_ 3.
  // With no rows, every target lands on BOF or EOF.
  const auto count = static_cast<int64_t>(row_count());
  if (target < 0) {
    current_ = 0, has_current_ = false, bof_ = true, eof_ = false;
  } else if (target >= count) {
    current_ = static_cast<size_t>(count), has_current_ = false, bof_ = false, eof_ = true;
  } else {
    current_ = static_cast<size_t>(target), has_current_ = true, bof_ = false, eof_ = false;
  }
  find_current_row();
}

HRESULT RecordsetObject::move_previous_row() {
  const size_t count = row_count();
  // With no rows, MovePrevious fails instead of setting BOF.
  if (count == 0) return no_current();
  // Row 0 steps back to BOF, through position_at.
  if (has_current_) {
    position_at(static_cast<int64_t>(current_) - 1);
    return S_OK;
  }
  // From past the last row back onto it; before the first row there is none.
  if (!eof_) return no_current();
  position_at(static_cast<int64_t>(count) - 1);
  return S_OK;
}

HRESULT RecordsetObject::move_last_row() {
  // MoveLast on no rows fails rather than landing on EOF.
  if (row_count() == 0) return no_current();
  position_at(static_cast<int64_t>(row_count()) - 1);
  return S_OK;
}

HRESULT RecordsetObject::move_by(int64_t rows, int64_t start) {
  const auto count = static_cast<int64_t>(row_count());
  if (count == 0) return no_current();
  int64_t base = 0;
  // Counting is from row 0 for First and from count - 1 for Last. For example, Move 2 from First
  // lands on the third row, and a move past either end lands on BOF or EOF without an error.
  switch (start) {
    case kBookmarkFirst:
      base = 0;
      break;
    case kBookmarkLast:
      base = count - 1;
      break;
    case kBookmarkCurrent:
      if (has_current_) {
        base = static_cast<int64_t>(current_);
        break;
      }
      // Off the rows, a move goes back toward them only.
      if (rows == 0 || (bof_ && rows < 0) || (eof_ && rows > 0)) return no_current();
      // The base sits one step off the rows, so Move 1 from BOF reaches row 0. From EOF with 5
      // rows, Move -2 gives base 5 and target 3.
      base = bof_ ? -1 : count;
      break;
    default:
      return bad_arguments();
  }
  int64_t target = 0;
  // A sum past the int64 range lands on BOF or EOF. For example, base 4 plus INT64_MAX lands on
  // EOF.
  if (__builtin_add_overflow(base, rows, &target)) target = rows < 0 ? -1 : count;
  position_at(target);
  return S_OK;
}

HRESULT RecordsetObject::invoke_move(Call& call) {
  if (!call.has(DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
  if (call.count() < 1 || call.count() > 2) return DISP_E_BADPARAMCOUNT;
  int64_t rows = 0, start = kBookmarkCurrent;
  // The arguments are converted before the last error is cleared and before the open check. A type
  // mismatch therefore returns without recording an error.
  if (FAILED(variant_to_int64(call.arg(0), &rows))) return DISP_E_TYPEMISMATCH;
  if (const VARIANT* bookmark = given(call, 1); bookmark && FAILED(variant_to_int64(bookmark, &start)))
    return DISP_E_TYPEMISMATCH;
  clear_last_error();
  if (!open_) return call.member(fail_closed());
  return call.member(move_by(rows, start));
}

// Positions and pages

HRESULT RecordsetObject::invoke_position(DISPID id, Call& call) {
  // PageSize is read and written even while closed; every other member here needs an open
  // recordset.
  const auto count = static_cast<int64_t>(row_count());
  clear_last_error();
  if (call.has(DISPATCH_PROPERTYGET)) {
    HRESULT hr = call.check_get();
    if (FAILED(hr)) return hr;
    int64_t value = 0;
    if (id == kPageSizeMember) {
      value = page_size_;
    } else if (!open_) {
      return call.member(fail_closed());
    } else if (id == kPageCountMember) {
      // This rounds up. For example, 25 rows with page size 10 give 3 pages, and 0 rows give 0.
      value = (count + page_size_ - 1) / page_size_;
    } else if (!has_current_) {
      value = count == 0 ? kPositionUnknown : bof_ ? kPositionBof : kPositionEof;
    } else {
      const auto row = static_cast<int64_t>(current_);
      // AbsolutePosition counts from 1. For row index 12 with page size 10, AbsolutePosition is 13
      // and AbsolutePage is 12 / 10 + 1 = 2.
      value = id == kAbsolutePositionMember ? row + 1 : row / page_size_ + 1;
    }
    set_i4(call.result(), value);
    return S_OK;
  }
  if (id == kPageCountMember) return DISP_E_MEMBERNOTFOUND;
  HRESULT hr = call.check_put();
  if (FAILED(hr)) return hr;
  int64_t value = 0;
  if (FAILED(variant_to_int64(call.arg(0), &value))) return DISP_E_TYPEMISMATCH;
  if (id == kPageSizeMember) {
    // A value below 1 is refused, so no put can make the divisions by page_size_ divide by zero.
    if (value < 1) return call.member(bad_arguments());
    page_size_ = value;
    return S_OK;
  }
  if (!open_) return call.member(fail_closed());
  if (id == kAbsolutePositionMember) {
    // For example, with 25 rows, AbsolutePosition = 25 lands on row index 24, and 0 or 26 is an
    // argument error.
    if (value < 1 || value > count) return call.member(bad_arguments());
    position_at(value - 1);
    return S_OK;
  }
  // AbsolutePage: the first row of that page.
  if (value < 1 || value > (count + page_size_ - 1) / page_size_) return call.member(bad_arguments());
  // With page size 10, page 3 starts at row 20. The last page may be short: with 25 rows, page 3
  // holds rows 20 to 24.
  position_at((value - 1) * page_size_);
  return S_OK;
}

HRESULT RecordsetObject::invoke_kept_setting(int64_t& slot, Call& call) {
  // Reads are always allowed, and a put is refused only while open. Otherwise kept_number stores
  // the number or reads it back.
  if (!call.has(DISPATCH_PROPERTYGET) && open_ && kel::is_put(call.flags())) {
    clear_last_error();
    return call.member(set_last_error(KELDB_E_OPEN, kSource, kOpenMessage));
  }
  return call.kept_number(slot);
}

// GetRows and GetString

HRESULT RecordsetObject::rows_to_read(const VARIANT* count, const VARIANT* start, size_t* from, size_t* rows) {
  // Start and count resolve to a row range. The current row is required for the current bookmark,
  // and at least one row for First or Last. For example, with 10 rows at row 7 and a count of 5,
  // the range is from 7 with 3 rows; Last gives at most the single row 9.
  if (!open_) return fail_closed();
  const size_t total = row_count();
  int64_t bookmark = kBookmarkCurrent, wanted = -1;
  if (start && FAILED(variant_to_int64(start, &bookmark))) return bad_arguments();
  if (count && FAILED(variant_to_int64(count, &wanted))) return bad_arguments();
  if (wanted < -1) return bad_arguments();
  switch (bookmark) {
    case kBookmarkCurrent:
      if (!has_current_) return no_current();
      *from = current_;
      break;
    case kBookmarkFirst:
    case kBookmarkLast:
      if (total == 0) return no_current();
      *from = bookmark == kBookmarkFirst ? 0 : total - 1;
      break;
    default:
      return bad_arguments();
  }
  // from is always below total here, so left is at least 1.
  const size_t left = total - *from;
  // -1 (adGetRowsRest), and 0, read every row left.
  *rows = wanted <= 0 || static_cast<uint64_t>(wanted) > left ? left : static_cast<size_t>(wanted);
  return S_OK;
}

HRESULT RecordsetObject::get_rows(Call& call) {
  if (!call.has(DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
  if (call.count() > 3) return DISP_E_BADPARAMCOUNT;
  clear_last_error();
  // GetRows rows, start, fields
  size_t from = 0, rows = 0;
  HRESULT hr = rows_to_read(given(call, 0), given(call, 1), &from, &rows);
  if (FAILED(hr)) return call.member(hr);
  std::vector<size_t> fields;
  // Fields may be one name or index, or a one-dimensional variant array of them. Each one is
  // resolved with column_of, and a key named twice yields that column twice.
  if (const VARIANT* wanted = given(call, 2)) {
    const VARIANT* v = nullptr;
    if (FAILED(follow_references(wanted, &v))) return call.member(bad_arguments());
    std::vector<VARIANT> keys;
    if (v->vt == (VT_ARRAY | VT_VARIANT)) {
      if (!v->parray || v->parray->cDims != 1 || v->parray->rgsabound[0].cElements == 0)
        return call.member(bad_arguments());
      const auto* elements = static_cast<const VARIANT*>(v->parray->pvData);
      // These are bitwise copies that are never cleared. They are only read while the script's
      // array holds the values.
      keys.assign(elements, elements + v->parray->rgsabound[0].cElements);
    } else {
      keys.push_back(*v);
    }
    for (const VARIANT& key : keys) {
      size_t column = 0;
      if (column_of(key, &column) != S_OK)
        return call.member(set_last_error(KELDB_E_NOT_FOUND, kSource, kNotFoundMessage));
      fields.push_back(column);
    }
  } else {
    // With no fields given, every column is read in its order.
    for (size_t i = 0; i < columns_->size(); ++i) fields.push_back(i);
  }
  // SAFEARRAYBOUND holds 32-bit counts, so a larger array is reported as out of memory.
  if (fields.size() > 0xFFFFFFFFu || rows > 0xFFFFFFFFu) return E_OUTOFMEMORY;
  // Fields by rows: a(field, row).
  SAFEARRAYBOUND bounds[2];
  bounds[0].cElements = static_cast<uint32_t>(fields.size()), bounds[0].lLbound = 0;
  bounds[1].cElements = static_cast<uint32_t>(rows), bounds[1].lLbound = 0;
  SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, 2, bounds);
  if (!array) return E_OUTOFMEMORY;  // the run's memory budget: error 7
  auto* cells = static_cast<VARIANT*>(array->pvData);
  RunInterrupt interrupt;
  for (size_t r = 0; r < rows; ++r) {
    // The partly filled array is destroyed, so nothing built so far reaches the script.
    if (interrupt.raised(r)) {
      SafeArrayDestroy(array);
      return call.member(interrupted());
    }
    const ResultRow& row = (*rows_)[from + r];
    for (size_t f = 0; f < fields.size(); ++f) {
      hr = result_cell_to_variant(row[fields[f]], &cells[f * rows + r]);
      if (FAILED(hr)) {
        SafeArrayDestroy(array);
        return hr;
      }
    }
  }
  // The position moves past the last row read. For example, reading 3 rows from row 7 of 10 lands
  // on EOF, and GetRows 2 from row 0 lands on row 2.
  position_at(static_cast<int64_t>(from + rows));
  // With no result slot the array is discarded, but the move above has already happened.
  if (!call.result()) {
    SafeArrayDestroy(array);
    return S_OK;
  }
  // The old result is cleared first, and the result then owns the array.
  empty_variant(call.result());
  call.result()->vt = VT_ARRAY | VT_VARIANT;
  call.result()->parray = array;
  return S_OK;
}

HRESULT RecordsetObject::get_string(Call& call) {
  if (!call.has(DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
  if (call.count() > 5) return DISP_E_BADPARAMCOUNT;
  clear_last_error();
  // GetString format, rows, columnDelimiter, rowDelimiter, nullExpr
  int64_t format = kClipString;
  // Only format 2 is accepted; an omitted format means the same.
  if (const VARIANT* f = given(call, 0); f && (FAILED(variant_to_int64(f, &format)) || format != kClipString))
    return call.member(bad_arguments());
  size_t from = 0, rows = 0;
  // No start bookmark is passed, so GetString always reads from the current row and fails without
  // one.
  HRESULT hr = rows_to_read(given(call, 1), nullptr, &from, &rows);
  if (FAILED(hr)) return call.member(hr);
  // The defaults are a tab between columns, a CR after each row including the last, and an empty
  // null text. Script arguments 2, 3 and 4 replace them in that order.
  std::wstring texts[3] = {L"\t", L"\r", L""};
  for (unsigned i = 0; i < 3; ++i) {
    const VARIANT* text = given(call, i + 2);
    if (!text) continue;
    _bstr_t converted;
    if (FAILED(variant_to_bstr(text, converted.GetAddress()))) return DISP_E_TYPEMISMATCH;
    texts[i] = bstr_to_wide_string(converted.GetBSTR());
  }
  const std::wstring &column_delimiter = texts[0], &row_delimiter = texts[1], &null_text = texts[2];
  std::wstring out;
  RunInterrupt interrupt;
  for (size_t r = 0; r < rows; ++r) {
    // An interrupt returns before any BSTR is made, and the text gathered so far is dropped.
    if (interrupt.raised(r)) return call.member(interrupted());
    const ResultRow& row = (*rows_)[from + r];
    // For example, the row (1, Null, "a") with the defaults writes "1\t\ta\r".
    for (size_t f = 0; f < row.size(); ++f) {
      if (f) out += column_delimiter;
      append_cell_text(row[f], null_text, out);
    }
    out += row_delimiter;
  }
  BSTR text = SysAllocStringLen(out.data(), static_cast<unsigned>(out.size()));
  if (!text) return E_OUTOFMEMORY;  // the run's memory budget: error 7
  // As in GetRows, the recordset moves past the rows written.
  position_at(static_cast<int64_t>(from + rows));
  if (!call.result()) {
    SysFreeString(text);
    return S_OK;
  }
  empty_variant(call.result());
  call.result()->vt = VT_BSTR;
  call.result()->bstrVal = text;
  return S_OK;
}

HRESULT RecordsetObject::refuse_change(DISPID id, Call& call) {
  // The change members are methods only; reading or assigning them is not found.
  if (!call.has(DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
  clear_last_error();
  for (const ChangeRefusal& refusal : kChangeRefusals)
    if (refusal.member == id) return call.member(set_last_error(KELDB_E_NOT_SUPPORTED, kSource, refusal.text));
  return DISP_E_MEMBERNOTFOUND;
}

HRESULT RecordsetObject::invoke_page_member(DISPID id, Call& call) {
  // Dispatches the members this file serves by DISPID; any other id gives DISP_E_MEMBERNOTFOUND.
  switch (id) {
    case kOpenMember:
      return open_source(call);
    case kMoveMember:
      return invoke_move(call);
    case kAbsolutePositionMember:
    case kPageSizeMember:
    case kPageCountMember:
    case kAbsolutePageMember:
      return invoke_position(id, call);
    case kGetRowsMember:
      return get_rows(call);
    case kGetStringMember:
      return get_string(call);
    case kCursorLocationMember:
      return invoke_kept_setting(cursor_location_, call);
    case kCursorTypeMember:
      return invoke_kept_setting(cursor_type_, call);
    case kLockTypeMember:
      return invoke_kept_setting(lock_type_, call);
    case kActiveConnectionMember:
      return invoke_active_connection(call);
    case kSourceMember:
      return invoke_source(call);
    case kAddNewMember:
    case kUpdateMember:
    case kDeleteMember:
    case kUpdateBatchMember:
      return refuse_change(id, call);
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
}

}  // namespace keldb
