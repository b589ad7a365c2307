// The forward-only Recordset with every row in memory, its Fields collection
// (a snapshot of the current row, reading current values while it can), the
// Field object and the Fields enumerator.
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

protected:
  HRESULT invoke_member(DISPID id, Call& call) override;

private:
  ~RecordsetObject() override;
  HRESULT fail_closed();
  HRESULT for_each(Call& call);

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
  // Names this recordset alone among all made in the process, for the notes
  // ReadItemMember leaves with its callers' keys: the serial times 256 plus
  // the column (columns from 256 on get no note). No note of another
  // recordset, or of none, reads as one of this serial.
  const uint64_t serial_;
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
  const RecordsetColumn& column() const;

  RecordsetObject* recordset_;  // referenced; null for an enumerator's field
  size_t index_;
  size_t snapshot_ = kNoRow;  // with a recordset: the snapshot row's position
  bool has_current_;
  ColumnsRef columns_;  // without a recordset: the columns and the row kept
  RowRef row_;
  bool kept_ = false;  // its recordset keeps it, and holds the recordset only while in use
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
