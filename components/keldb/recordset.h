// The Recordset with every row in memory (so it moves both ways, counts its
// rows and reads them by page), its Fields collection (a snapshot of the
// current row, reading current values while it can), the Field object and
// the Fields enumerator.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <memory>

#include "components/keldb/dual_object.h"
#include "components/keldb/enumerator.h"
#include "components/keldb/statement_executor.h"

namespace keldb {

class ConnectionObject;
class FieldObject;

struct RecordsetColumn {
  std::wstring name;
  int16_t sql_type = 0;
};

// Columns and rows are shared, never copied, and values become VARIANTs only
// when a script reads them. The rows are one block, held whole by whoever
// keeps any of them. A Fields collection or Field that holds its
// recordset names its row by position: the recordset's rows stay as they are
// while it is open, and neither reads a row once it is closed. Only an
// enumerator's fields, which outlive any recordset, hold their row itself.
using ColumnsRef = std::shared_ptr<const std::vector<RecordsetColumn>>;
using RowRef = std::shared_ptr<const ResultRow>;  // shares the whole block of rows
using RowsRef = std::shared_ptr<const ResultRows>;

// No row: a position a Fields collection or Field was made without.
constexpr size_t kNoRow = static_cast<size_t>(-1);

// The value of one cell of a row, VT_NULL when there is no row.
HRESULT row_value(const ResultRow* row, size_t index, VARIANT* out);

class RecordsetObject final : public DualObject<IKELDBRecordset, IMemberRead> {
public:
  // Factory: made by CreateObject, closed until its Open.
  enum class Origin { WithRows, WithoutRows, Factory, ClosedByCommand };
  RecordsetObject(Origin origin, std::vector<RecordsetColumn> columns, ResultRows rows);

  HRESULT get_Fields(IKELDBFields** out) override;
  HRESULT get_State(int64_t* out) override;
  HRESULT get_EOF(VARIANT_BOOL* out) override;
  HRESULT get_BOF(VARIANT_BOOL* out) override;
  HRESULT get_RecordCount(int64_t* out) override;
  HRESULT MoveFirst() override;
  HRESULT MoveLast() override;
  HRESULT MovePrevious() override;
  HRESULT MoveNext() override;
  HRESULT Close() override;
  HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excep, UINT* arg_error) override;
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  // rs("x").Value as one call: the current row's cell, where the Field's
  // Value would read it.
  HRESULT ReadItemMember(const VARIANT* key, const void* item_class, DISPID member, VARIANT* result,
                         uint64_t* key_hint) override;
  // EOF and MoveNext as one call, where Invoke answers them at once.
  HRESULT ReadMember(DISPID member, VARIANT* result) override;

  // The cell of the current row; the recorded failures otherwise.
  HRESULT current_field_value(size_t index, VARIANT* out);
  // The position of the current row, kNoRow when there is none.
  size_t current_position() const { return current_row_ ? current_ : kNoRow; }
  // The row at a position, null for kNoRow; read only while open.
  const ResultRow* row_at(size_t position) const { return position < row_count() ? &(*rows_)[position] : nullptr; }
  RowRef row_ref(size_t position) const {
    return position < row_count() ? RowRef(rows_, &(*rows_)[position]) : nullptr;
  }
  // The connection closed: no rows are read again through this object.
  void detach_from_connection();
  // A Field of column `index` (in range) that reads as one Item of a Fields
  // collection taken on the row at `snapshot`, with its `has_current`, makes
  // now (on the current row when there is one): the one this recordset keeps
  // for the column when nobody holds it, else a new one. One reference for
  // the caller.
  FieldObject* field(size_t index, size_t snapshot, bool has_current);
  // The column a key names: a name in any case (the first column of that
  // name) or an ordinal. S_OK; the failure to follow a reference; or
  // KELDB_E_NOT_FOUND, which the caller records.
  HRESULT column_of(const VARIANT& key, size_t* out);
  // The current row, null when there is none (or the recordset is closed).
  const ResultRow* current_row() const { return current_row_; }
  void attach(ConnectionObject* connection) { connection_ = connection; }

  const ColumnsRef& columns() const { return columns_; }
  bool open() const { return open_; }
  bool closed_by_connection() const { return closed_by_connection_; }
  bool has_current() const { return has_current_; }
  // Changes at every Open: a Fields collection or Field made under an
  // earlier opening reads as closed.
  uint32_t generation() const { return generation_; }

protected:
  HRESULT invoke_member(DISPID id, Call& call) override;

private:
  ~RecordsetObject() override;
  HRESULT fail_closed();
  HRESULT for_each(Call& call);

  // The members classic data pages use beyond the forward-only reads
  // (recordset_pages.cpp): Open and its connection, moves both ways, paging,
  // GetRows and GetString, the properties kept without effect, and the
  // changes through the recordset that are refused.
  HRESULT invoke_page_member(DISPID id, Call& call);
  HRESULT open_source(Call& call);
  HRESULT open_statement(const VARIANT* source, const VARIANT* connection, int64_t options);
  HRESULT connection_for_open(const VARIANT* given, ConnectionObject** out);
  HRESULT take_rows_of(RecordsetObject* produced);
  void release_active_connection();
  // The connections a destroyed recordset still holds, let go (out of line:
  // most recordsets hold none).
  [[gnu::noinline]] void let_go_of_connections();
  HRESULT invoke_active_connection(Call& call);
  HRESULT invoke_source(Call& call);
  HRESULT move_by(int64_t rows, int64_t start);
  HRESULT invoke_move(Call& call);
  HRESULT move_previous_row();
  HRESULT move_last_row();
  // Puts the position on row `target`, before the first row (below 0) or
  // past the last (at or above the count); the recordset has rows.
  void position_at(int64_t target);
  HRESULT invoke_position(DISPID id, Call& call);
  HRESULT invoke_kept_setting(int64_t& slot, Call& call);
  // The rows GetRows and GetString read: from the current row (or a
  // bookmark's) on, `wanted` of them (-1: all).
  HRESULT rows_to_read(const VARIANT* count, const VARIANT* start, size_t* from, size_t* rows);
  HRESULT get_rows(Call& call);
  HRESULT get_string(Call& call);
  HRESULT refuse_change(DISPID id, Call& call);
  // A new opening: kept Fields and name hints of the last one let go.
  void begin_generation();
  ColumnsRef columns_;
  size_t row_count() const { return rows_ ? rows_->size() : 0; }

  RowsRef rows_;  // null once closed
  bool open_ = true;
  size_t current_ = 0;
  bool has_current_ = false;
  // The row at current_ while open and on a row, else null: found once per
  // move (every change of the four fields above ends in find_current_row),
  // read by every cell.
  const ResultRow* current_row_ = nullptr;
  bool bof_ = true, eof_ = true;
  bool closed_by_connection_ = false;
  bool closed_by_close_ = false;
  ConnectionObject* connection_ = nullptr;
  uint32_t generation_ = 0;
  int64_t page_size_ = 10;
  // Kept and read back, without effect: the rows are in memory whatever is asked.
  int64_t cursor_type_ = 0, lock_type_ = 1, cursor_location_ = 2;
  // What Open runs and over what, when it is given neither: Source and
  // ActiveConnection, a connection object (its IDispatch, referenced) or a
  // connection string.
  std::wstring source_;
  IDispatch* active_connection_ = nullptr;
  std::wstring connection_text_;
  // The connection Open made from a connection string: the recordset's own,
  // closed with it.
  ConnectionObject* own_connection_ = nullptr;
  FieldObject* new_field(size_t index, size_t snapshot, bool has_current);
  // field() once the row it reads is known: `row`, the current one.
  FieldObject* field_on(size_t index, size_t row, bool has_current);
  HRESULT search_column(const VARIANT& value, size_t* out);
  // rs(key) when the key names a column: the Field into `result`; kNotTaken otherwise.
  HRESULT read_field(const VARIANT& key, VARIANT* result);
  // read_field for any key but a hinted name whose kept Field is idle.
  HRESULT read_field_found(const VARIANT& key, VARIANT* result);
  bool note_key_column(BSTR key, uint64_t* key_hint, size_t* column);
  static HRESULT read_made_cell(const ResultCell& cell, VARIANT* result);
  void step_forward();  // MoveNext on a current row
  // The calls without arguments answered at once, for Invoke and ReadMember
  // alike: EOF's value into `result`, MoveNext on a row. False, with nothing
  // done, for anything else.
  bool member_at_once(DISPID member, VARIANT* result);
  void find_current_row();

  // A Field per column, made when the column is first read and handed out
  // again whenever no one holds it: a page reads rs("x") once per cell.
  std::vector<FieldObject*> kept_fields_;
  // Where recent names were found, by their first letters: a page names
  // the same few columns on every row. A hint is only a guess to check,
  // against the column's own name (kept by columns_, which never changes).
  static constexpr size_t kNameHints = 16;
  struct NameHint {
    const wchar_t* name = nullptr;  // null: no hint
    size_t column = 0;
  };
  NameHint name_hints_[kNameHints];
  // Names this recordset's opening alone among all made in the process, for
  // the notes ReadItemMember leaves with its callers' keys: the serial times
  // 256 plus the column (columns from 256 on get no note). No note of another
  // recordset or opening, or of none, reads as one of this serial.
  uint64_t serial_;
};

class FieldsObject final : public DualObject<IKELDBFields> {
public:
  explicit FieldsObject(RecordsetObject* recordset);  // null: the empty collection

  HRESULT get_Count(int64_t* out) override;
  HRESULT get_Item(VARIANT index, IKELDBField** out) override;
  HRESULT get__NewEnum(IEnumVARIANT** out) override;

  // `Item` through Invoke on the collection that `get_Fields` of an open or
  // closed (not by its connection) recordset would make now, without making
  // it: `rs("name")` reads a field this way once per cell.
  static HRESULT invoke_item_of(RecordsetObject* recordset, WORD flags, DISPPARAMS* params, VARIANT* result,
                                EXCEPINFO* excep);

protected:
  HRESULT invoke_member(DISPID id, Call& call) override;

private:
  struct View;  // what Item reads: the recordset, its columns and the snapshot row's position
  ~FieldsObject() override;
  View view();
  static HRESULT item_of(const View& fields, const VARIANT& index, IKELDBField** out);
  static HRESULT invoke_item(const View& fields, Call& call);

  RecordsetObject* recordset_;
  ColumnsRef columns_;
  size_t snapshot_ = kNoRow;  // position of the row current at creation
  bool has_current_ = true;
  uint32_t generation_ = 0;  // the recordset's opening it was made under
  HRESULT stored_error_ = 0;
};

class FieldObject final : public DualObject<IKELDBField> {
public:
  // A field of an open recordset: its value is the cell at `index` of the
  // current row, else of the row at `snapshot` (VT_NULL for kNoRow).
  FieldObject(RecordsetObject* recordset, size_t index, size_t snapshot, bool has_current);
  // A field of an enumerator: the cell at `index` of `snapshot`, kept.
  FieldObject(ColumnsRef columns, size_t index, RowRef snapshot);

  HRESULT get_Name(BSTR* out) override;
  HRESULT get_Value(VARIANT* out) override;
  HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excep, UINT* arg_error) override;
  // ADO's type of the column (adInteger, adVarWChar, ...) and the length of
  // the value (characters of a text, bytes of a byte string).
  HRESULT get_Type(int64_t* out);
  HRESULT get_ActualSize(int64_t* out);

  // A Field its recordset keeps goes back to it when the last reference
  // goes, instead of away.
  ULONG Release() override;

protected:
  HRESULT invoke_member(DISPID id, Call& call) override;

private:
  friend class RecordsetObject;
  struct Kept {};
  // The Field a recordset keeps for column `index`: made idle, with no
  // reference either way until the recordset hands it out.
  FieldObject(Kept, RecordsetObject* recordset, size_t index);
  ~FieldObject() override;
  bool idle() const { return refs_.load(std::memory_order_relaxed) == 0; }
  void hand_out(size_t snapshot, bool has_current);
  // Its recordset is closed, or was opened again since it was made.
  bool gone() const;
  const RecordsetColumn& column() const;

  RecordsetObject* recordset_;  // referenced; null for an enumerator's field
  size_t index_;
  size_t snapshot_ = kNoRow;  // with a recordset: the snapshot row's position
  bool has_current_;
  ColumnsRef columns_;  // without a recordset: the columns and the row kept
  RowRef row_;
  uint32_t generation_ = 0;  // with a recordset: the opening it was made under
  bool kept_ = false;        // its recordset keeps it, and holds the recordset only while in use
};

class FieldsEnumerator final : public EnumeratorBase {
public:
  FieldsEnumerator(ColumnsRef columns, RowRef snapshot, size_t position = 0)
      : EnumeratorBase(position), columns_(std::move(columns)), snapshot_(std::move(snapshot)) {}


private:
  IDispatch* item(size_t position) override;
  EnumeratorBase* copy() const override;
  size_t size() const override { return columns_ ? columns_->size() : 0; }

  ColumnsRef columns_;
  RowRef snapshot_;
};

}  // namespace keldb
