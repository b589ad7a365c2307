#include "components/keldb/recordset.h"

#include "components/keldb/bind_conversions.h"
#include "components/keldb/connection.h"
#include "components/keldb/recordset_members.h"

namespace keldb {

namespace {

constexpr const wchar_t* kSource = L"KELDB.Recordset";
constexpr const wchar_t* kFieldsSource = L"KELDB.Fields";
constexpr const wchar_t* kFieldGone = L"Field object is not available.";

// The recordset's member ids; 0, the default member, reads Fields too.
enum RecordsetMember : DISPID {
  kDefaultMember = 0,
  kFieldsMember = 1,
  kStateMember = 2,
  kEofMember = 3,
  kBofMember = 4,
  kMoveNextMember = 5,
  kCloseMember = 6,
  kRecordCountMember = 7,
  kMoveFirstMember = 8,
  kMoveLastMember = 9,
  kMovePreviousMember = 10,
  kForEachMember = 11,
  // 12 on: recordset_members.h.
};

constexpr MemberName kRecordsetNames[] = {{L"Fields", kFieldsMember},
                                          {L"State", kStateMember},
                                          {L"EOF", kEofMember},
                                          {L"BOF", kBofMember},
                                          {L"MoveNext", kMoveNextMember},
                                          {L"Close", kCloseMember},
                                          {L"RecordCount", kRecordCountMember},
                                          {L"MoveFirst", kMoveFirstMember},
                                          {L"MoveLast", kMoveLastMember},
                                          {L"MovePrevious", kMovePreviousMember},
                                          {L"forEach", kForEachMember},
                                          {L"foreach", kForEachMember},
                                          {L"Open", kOpenMember},
                                          {L"Move", kMoveMember},
                                          {L"AbsolutePosition", kAbsolutePositionMember},
                                          {L"PageSize", kPageSizeMember},
                                          {L"PageCount", kPageCountMember},
                                          {L"AbsolutePage", kAbsolutePageMember},
                                          {L"GetRows", kGetRowsMember},
                                          {L"GetString", kGetStringMember},
                                          {L"CursorLocation", kCursorLocationMember},
                                          {L"CursorType", kCursorTypeMember},
                                          {L"LockType", kLockTypeMember},
                                          {L"ActiveConnection", kActiveConnectionMember},
                                          {L"Source", kSourceMember},
                                          {L"AddNew", kAddNewMember},
                                          {L"Update", kUpdateMember},
                                          {L"Delete", kDeleteMember},
                                          {L"UpdateBatch", kUpdateBatchMember}};
constexpr MemberName kFieldsNames[] = {
    {L"Item", 0}, {L"Count", 1}, {L"_NewEnum", DISPID_NEWENUM}, {L"NewEnum", DISPID_NEWENUM}};
enum FieldMember : DISPID { kFieldValue = 0, kFieldName = 1, kFieldType = 2, kFieldActualSize = 3 };
constexpr MemberName kFieldNames[] = {
    {L"Value", kFieldValue}, {L"Name", kFieldName}, {L"Type", kFieldType}, {L"ActualSize", kFieldActualSize}};

}  // namespace

HRESULT row_value(const ResultRow* row, size_t index, VARIANT* out) {
  if (!row || index >= row->size()) {
    VariantInit(out);
    out->vt = VT_NULL;
    return S_OK;
  }
  return result_cell_to_variant((*row)[index], out);
}

// Recordset

namespace {

// Serials start at 1: a caller's word starts at 0, which names no column.
std::atomic<uint64_t> next_recordset_serial{1};

// A key's column as a note of the recordset of `serial`.
constexpr unsigned kNoteColumnBits = 8;

}  // namespace

RecordsetObject::RecordsetObject(Origin origin, std::vector<RecordsetColumn> columns, ResultRows rows)
    : DualObject(IID_IKELDBRecordset, kSource, kRecordsetNames, std::size(kRecordsetNames)),
      columns_(std::make_shared<const std::vector<RecordsetColumn>>(std::move(columns))),
      serial_(next_recordset_serial.fetch_add(1, std::memory_order_relaxed)) {
  if (!rows.empty()) rows_ = std::make_shared<const ResultRows>(std::move(rows));
  switch (origin) {
    case Origin::WithRows:
      has_current_ = true, bof_ = false, eof_ = false;
      break;
    case Origin::WithoutRows:
      break;
    case Origin::Factory:
      open_ = false;
      break;
    case Origin::ClosedByCommand:
      open_ = false, bof_ = false, eof_ = false, closed_by_close_ = true;
      break;
  }
  find_current_row();
}

RecordsetObject::~RecordsetObject() {
  if (connection_) connection_->unregister_recordset(this);
  // Every kept Field is idle now: one in use would hold this recordset.
  for (FieldObject* field : kept_fields_) delete field;
  if (active_connection_ || own_connection_) let_go_of_connections();
}

void RecordsetObject::let_go_of_connections() {
  release_active_connection();
  if (own_connection_) own_connection_->Release();
  own_connection_ = nullptr;
}

void RecordsetObject::begin_generation() {
  ++generation_;
  serial_ = next_recordset_serial.fetch_add(1, std::memory_order_relaxed);
  for (NameHint& hint : name_hints_) hint = NameHint{};
  // A kept Field still held goes when its holder lets it go; the others now.
  for (FieldObject* field : kept_fields_) {
    if (!field) continue;
    if (field->idle())
      delete field;
    else
      field->kept_ = false;
  }
  kept_fields_.clear();
}

FieldObject* RecordsetObject::field(size_t index, size_t snapshot, bool has_current) {
  // It reads the current row when there is one, else the snapshot row.
  const size_t row = current_position();
  return field_on(index, row != kNoRow ? row : snapshot, has_current);
}

FieldObject* RecordsetObject::field_on(size_t index, size_t snapshot, bool has_current) {
  FieldObject* kept = index < kept_fields_.size() ? kept_fields_[index] : nullptr;
  if (!kept || !kept->idle()) return new_field(index, snapshot, has_current);
  kept->hand_out(snapshot, has_current);
  return kept;
}

// The first read of a column keeps its Field; while that one is held,
// every further read makes one of its own.
[[gnu::noinline]] FieldObject* RecordsetObject::new_field(size_t index, size_t snapshot, bool has_current) {
  if (kept_fields_.empty()) kept_fields_.assign(columns_->size(), nullptr);
  FieldObject*& kept = kept_fields_[index];
  if (kept) return new FieldObject(this, index, snapshot, has_current);
  kept = new FieldObject(FieldObject::Kept{}, this, index);
  kept->hand_out(snapshot, has_current);
  return kept;
}

namespace {

// A name's first three letters, case folded, as a slot of the name hints.
inline size_t name_slot(const wchar_t* name, size_t slots) {
  size_t slot = static_cast<size_t>(name[0]) | 0x20;
  if (name[0] && name[1]) {
    slot = slot * 31 + (static_cast<size_t>(name[1]) | 0x20);
    if (name[2]) slot = slot * 31 + (static_cast<size_t>(name[2]) | 0x20);
  }
  return slot % slots;
}

// What a hot path answers for a call it leaves to the shared way.
constexpr HRESULT kNotTaken = S_FALSE;

}  // namespace

HRESULT RecordsetObject::column_of(const VARIANT& key, size_t* out) {
  const VARIANT* v = &key;
  // A variable given as the key arrives as a reference to it.
  if (v->vt == (VT_BYREF | VT_VARIANT)) {
    HRESULT hr = follow_references(&key, &v);
    if (FAILED(hr)) return hr;
  }
  // The usual key, a name, is looked for first where it was found last.
  // Names equal but for case name the same first column, so a hint that
  // matches is the column the search would find.
  if (v->vt == VT_BSTR && v->bstrVal) {
    const NameHint& hint = name_hints_[name_slot(v->bstrVal, kNameHints)];
    if (hint.name && same_name(hint.name, v->bstrVal)) return *out = hint.column, S_OK;
  }
  return search_column(*v, out);
}

// The column a key (references followed) names, searched from the first.
[[gnu::noinline]] HRESULT RecordsetObject::search_column(const VARIANT& value, size_t* out) {
  const VARIANT* v = &value;
  const size_t count = columns_->size();
  if (v->vt == VT_BSTR) {
    // A BSTR ends in a NUL, so the name compares as its text up to the first NUL.
    const wchar_t* name = v->bstrVal ? v->bstrVal : L"";
    for (size_t i = 0; i < count; ++i) {
      if (!same_name((*columns_)[i].name.c_str(), name)) continue;
      name_hints_[name_slot(name, kNameHints)] = NameHint{(*columns_)[i].name.c_str(), i};
      return *out = i, S_OK;
    }
    return KELDB_E_NOT_FOUND;
  }
  int64_t position = -1;
  // A key that does not convert is simply not found.
  if (SUCCEEDED(variant_to_int64(v, &position)) && position >= 0 && static_cast<uint64_t>(position) < count)
    return *out = static_cast<size_t>(position), S_OK;
  return KELDB_E_NOT_FOUND;
}

HRESULT RecordsetObject::fail_closed() { return set_last_error(KELDB_E_CLOSED, kSource, kClosedMessage); }

void RecordsetObject::detach_from_connection() {
  open_ = false;
  closed_by_connection_ = true;
  connection_ = nullptr;
  find_current_row();
}

HRESULT RecordsetObject::get_Fields(IKELDBFields** out) {
  clear_last_error();
  if (!out) return E_INVALIDARG;
  *out = new FieldsObject(closed_by_connection_ ? nullptr : this);
  return S_OK;
}

HRESULT RecordsetObject::get_State(int64_t* out) {
  clear_last_error();
  if (!out) return E_INVALIDARG;
  *out = open_ ? 1 : 0;
  return S_OK;
}

HRESULT RecordsetObject::get_EOF(VARIANT_BOOL* out) {
  clear_last_error();
  if (!out) return E_INVALIDARG;
  if (!open_) return fail_closed();
  *out = eof_ ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT RecordsetObject::get_BOF(VARIANT_BOOL* out) {
  clear_last_error();
  if (!out) return E_INVALIDARG;
  if (!open_) return fail_closed();
  *out = bof_ ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT RecordsetObject::get_RecordCount(int64_t* out) {
  clear_last_error();
  if (!out) return E_INVALIDARG;
  if (!open_) return fail_closed();
  // Every row is read: the count of all of them, whatever the cursor.
  *out = static_cast<int64_t>(row_count());
  return S_OK;
}

HRESULT RecordsetObject::MoveFirst() {
  clear_last_error();
  if (!open_) return fail_closed();
  if (row_count() == 0) return set_last_error(KELDB_E_NO_CURRENT, kSource, kNoCurrentMessage);
  current_ = 0, has_current_ = true, bof_ = false, eof_ = false;
  find_current_row();
  return S_OK;
}

HRESULT RecordsetObject::MoveNext() {
  clear_last_error();
  if (!open_) return fail_closed();
  // Before the first row (after MovePrevious from it), the next is the first.
  if (!has_current_ && bof_ && !eof_ && row_count() > 0) {
    position_at(0);
    return S_OK;
  }
  if (row_count() == 0 || !has_current_) return set_last_error(KELDB_E_NO_CURRENT, kSource, kNoCurrentMessage);
  step_forward();
  return S_OK;
}

void RecordsetObject::step_forward() {
  ++current_;
  bof_ = false;
  if (current_ >= row_count()) has_current_ = false, eof_ = true;
  find_current_row();
}

HRESULT RecordsetObject::MoveLast() {
  clear_last_error();
  if (!open_) return fail_closed();
  return move_last_row();
}

HRESULT RecordsetObject::MovePrevious() {
  clear_last_error();
  if (!open_) return fail_closed();
  return move_previous_row();
}

HRESULT RecordsetObject::Close() {
  clear_last_error();
  if (!open_) return fail_closed();
  rows_.reset();
  current_ = 0, has_current_ = false, bof_ = true, eof_ = true;
  open_ = false, closed_by_connection_ = false, closed_by_close_ = true;
  find_current_row();
  if (connection_) connection_->unregister_recordset(this);
  connection_ = nullptr;
  // The connection Open made from a connection string goes with the rows.
  if (ConnectionObject* own = own_connection_) {
    own_connection_ = nullptr;
    own->Close();
    own->Release();
    clear_last_error();
  }
  return S_OK;
}

HRESULT RecordsetObject::current_field_value(size_t index, VARIANT* out) {
  if (!open_) return fail_closed();
  if (index >= columns_->size()) return set_last_error(KELDB_E_FIELD_INDEX, kSource, L"Field index is out of range");
  if (!current_row_) return set_last_error(KELDB_E_NO_CURRENT, kSource, kNoCurrentMessage);
  return row_value(current_row_, index, out);
}

void RecordsetObject::find_current_row() {
  current_row_ = open_ && has_current_ && current_ < row_count() ? &(*rows_)[current_] : nullptr;
}

HRESULT RecordsetObject::for_each(Call& call) {
  if (!call.has(DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
  if (call.count() != 1) return DISP_E_BADPARAMCOUNT;
  const VARIANT* arg = nullptr;
  if (FAILED(follow_references(call.arg(0), &arg))) return DISP_E_TYPEMISMATCH;
  IDispatch* callback = nullptr;
  if (arg->vt == VT_DISPATCH && arg->pdispVal) {
    callback = arg->pdispVal;
    callback->AddRef();
  } else if (arg->vt == VT_UNKNOWN && arg->punkVal) {
    if (FAILED(arg->punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&callback))) || !callback)
      return DISP_E_TYPEMISMATCH;
  } else {
    return DISP_E_TYPEMISMATCH;
  }
  if (!open_) {
    callback->Release();
    return call.member(fail_closed());
  }
  IKELDBFields* fields = nullptr;
  get_Fields(&fields);
  IDispatch* fields_dispatch = static_cast<FieldsObject*>(fields)->dispatch();
  HRESULT outcome = S_OK;
  while (open_ && has_current_ && !eof_) {
    VARIANT argument;
    VariantInit(&argument);
    argument.vt = VT_DISPATCH;
    argument.pdispVal = fields_dispatch;
    fields_dispatch->AddRef();
    DISPPARAMS params{&argument, nullptr, 1, 0};
    _variant_t ignored;
    HRESULT hr = callback->Invoke(0, IID_NULL, 0, DISPATCH_METHOD, &params, &ignored, call.excep(), nullptr);
    VariantClear(&argument);
    if (FAILED(hr)) {
      outcome = hr;  // the callback's own error reaches the caller unchanged
      break;
    }
    hr = MoveNext();
    if (FAILED(hr)) {
      outcome = call.member(hr);
      break;
    }
  }
  fields->Release();
  callback->Release();
  if (FAILED(outcome)) return outcome;
  return call.member(Close());
}

HRESULT RecordsetObject::read_field(const VARIANT& key, VARIANT* result) {
  // The usual read: a name where it was found last, its kept Field idle.
  if (key.vt == VT_BSTR && key.bstrVal) {
    const NameHint& hint = name_hints_[name_slot(key.bstrVal, kNameHints)];
    if (hint.name && hint.column < kept_fields_.size() && same_name(hint.name, key.bstrVal)) {
      FieldObject* kept = kept_fields_[hint.column];
      if (kept && kept->idle()) {
        const size_t row = current_position();
        kept->hand_out(row, row != kNoRow);
        set_dispatch(result, kept);
        return S_OK;
      }
    }
  }
  return read_field_found(key, result);
}

[[gnu::noinline]] HRESULT RecordsetObject::read_field_found(const VARIANT& key, VARIANT* result) {
  size_t position = 0;
  if (column_of(key, &position) != S_OK) return kNotTaken;
  // As Item of a Fields collection made now: its snapshot is the current row.
  const size_t row = current_position();
  set_dispatch(result, field_on(position, row, row != kNoRow));
  return S_OK;
}

HRESULT RecordsetObject::Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                                EXCEPINFO* excep, UINT* arg_error) {
  // What a page calls on every row and cell, answered here when it succeeds:
  // rs("x") (the Field that Item of a Fields collection made now would give,
  // without the collection), EOF and MoveNext (member_at_once, which
  // ReadMember answers too). Any other call, and every failure, takes the
  // shared way, which records it.
  const unsigned count = params ? params->cArgs : 0;
  if (open_ && riid == IID_NULL) {
    switch (id) {
      case kDefaultMember:
      case kFieldsMember:  // with a key
        if (count == 1 && params->rgvarg && result && (flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET))) {
          HRESULT hr = com_guard([&] { return read_field(params->rgvarg[0], result); });
          if (hr != kNotTaken) return hr;
        }
        break;
      case kEofMember:
        if (count == 0 && result && (flags & DISPATCH_PROPERTYGET) && member_at_once(id, result)) return S_OK;
        break;
      case kMoveNextMember:
        if (count == 0 && (flags & DISPATCH_METHOD) && member_at_once(id, result)) return S_OK;
        break;
      default:
        break;
    }
  }
  return DualObject::Invoke(id, riid, lcid, flags, params, result, excep, arg_error);
}

HRESULT RecordsetObject::QueryInterface(REFIID riid, void** ppv) {
  if (ppv && riid == IID_IItemMemberRead) {
    *ppv = static_cast<IItemMemberRead*>(this);
    AddRef();
    return S_OK;
  }
  if (ppv && riid == IID_IMemberRead) {
    *ppv = static_cast<IMemberRead*>(this);
    AddRef();
    return S_OK;
  }
  return DualObject::QueryInterface(riid, ppv);
}

bool RecordsetObject::member_at_once(DISPID member, VARIANT* result) {
  switch (member) {
    case kEofMember:
      if (!result) return false;
      set_bool(result, eof_);
      return true;
    case kMoveNextMember:
      // On a row: MoveNext would pass its checks.
      if (!current_row_) return false;
      step_forward();
      return true;
    default:
      return false;
  }
}

HRESULT RecordsetObject::ReadMember(DISPID member, VARIANT* result) {
  // Invoke's own answers for a call with both flags and a result.
  return open_ && result && member_at_once(member, result) ? S_OK : S_FALSE;
}

HRESULT RecordsetObject::ReadItemMember(const VARIANT* key, const void* item_class, DISPID member, VARIANT* result,
                                        uint64_t* key_hint) {
  // Answered only where Invoke would answer rs(key) with a Field at once
  // (read_field) and the Field's Invoke would answer Value at once: an open
  // recordset on a row, a name it finds, the Field class's own Value. Anything
  // else is left to the two calls, which fail as they fail. A change to
  // either fast path is mirrored here.
  if (!open_ || !current_row_ || member != 0 || !key || key->vt != VT_BSTR || !key->bstrVal || !result)
    return S_FALSE;
  size_t column = 0;
  // The caller's note of this very key text, when this recordset left it,
  // names the column a search would find.
  if (key_hint && (*key_hint >> kNoteColumnBits) == serial_) {
    column = static_cast<size_t>(*key_hint & ((1u << kNoteColumnBits) - 1));
  } else if (!note_key_column(key->bstrVal, key_hint, &column)) {
    return S_FALSE;
  }
  // The class the caller kept Value's id for is the Field's: a Field of this
  // column was handed out before (the first read of a column makes one).
  // Without a class the Field's default value is asked, which is its Value.
  if (item_class) {
    const FieldObject* kept = column < kept_fields_.size() ? kept_fields_[column] : nullptr;
    if (!kept || *reinterpret_cast<const void* const*>(static_cast<const IDispatch*>(kept)) != item_class)
      return S_FALSE;
  }
  if (column >= current_row_->size()) return S_FALSE;
  const ResultCell& cell = (*current_row_)[column];
  if (plain_cell_to_variant(cell, result)) return S_OK;
  if (cell.kind == kText && short_ascii_text_to_variant(cell.data, result)) return S_OK;
  return read_made_cell(cell, result);
}

// The column of a key found by name, noted in the caller's word when the
// note can name it.
[[gnu::noinline]] bool RecordsetObject::note_key_column(BSTR key, uint64_t* key_hint, size_t* column) {
  const NameHint& hint = name_hints_[name_slot(key, kNameHints)];
  if (hint.name && same_name(hint.name, key)) {
    *column = hint.column;
  } else {
    VARIANT name;
    empty_variant(&name);
    name.vt = VT_BSTR;
    name.bstrVal = key;
    if (search_column(name, column) != S_OK) return false;
  }
  if (key_hint && *column < (size_t{1} << kNoteColumnBits)) *key_hint = serial_ << kNoteColumnBits | *column;
  return true;
}

// ReadItemMember's text or bytes: S_FALSE, with nothing left, when it cannot be made.
[[gnu::noinline]] HRESULT RecordsetObject::read_made_cell(const ResultCell& cell, VARIANT* result) {
  if (SUCCEEDED(com_guard([&] { return result_cell_to_variant(cell, result); }))) return S_OK;
  VariantClear(result);
  return S_FALSE;
}

HRESULT RecordsetObject::invoke_member(DISPID id, Call& call) {
  switch (id) {
    case kDefaultMember:
    case kFieldsMember: {
      if (call.count() > 0 && !closed_by_connection_)
        return FieldsObject::invoke_item_of(this, call.flags(), call.params(), call.result(), call.excep());
      if (call.count() > 0) {
        IKELDBFields* fields = nullptr;
        HRESULT hr = get_Fields(&fields);
        if (FAILED(hr)) return call.member(hr);
        FieldsObject* object = static_cast<FieldsObject*>(fields);
        hr = object->dispatch()->Invoke(0, IID_NULL, 0, call.flags(), call.params(), call.result(), call.excep(),
                                        nullptr);
        fields->Release();
        return hr;
      }
      if (!call.has(DISPATCH_PROPERTYGET) || !call.result()) return E_INVALIDARG;
      IKELDBFields* fields = nullptr;
      HRESULT hr = get_Fields(&fields);
      if (FAILED(hr)) return call.member(hr);
      set_dispatch(call.result(), static_cast<FieldsObject*>(fields));
      return S_OK;
    }
    case kStateMember:
    case kRecordCountMember: {
      HRESULT hr = call.check_get();
      if (FAILED(hr)) return hr;
      int64_t value = 0;
      hr = id == kStateMember ? get_State(&value) : get_RecordCount(&value);
      if (FAILED(hr)) return call.member(hr);
      set_i4(call.result(), value);
      return S_OK;
    }
    case kEofMember:
    case kBofMember: {
      HRESULT hr = call.check_get();
      if (FAILED(hr)) return hr;
      VARIANT_BOOL value = 0;
      hr = id == kEofMember ? get_EOF(&value) : get_BOF(&value);
      if (FAILED(hr)) return call.member(hr);
      set_bool(call.result(), value != 0);
      return S_OK;
    }
    case kMoveNextMember:
    case kCloseMember:
    case kMoveFirstMember:
    case kMoveLastMember:
    case kMovePreviousMember: {
      HRESULT hr = call.check_plain_method();
      if (FAILED(hr)) return hr;
      switch (id) {
        case kMoveNextMember:
          return call.member(MoveNext());
        case kCloseMember:
          return call.member(Close());
        case kMoveFirstMember:
          return call.member(MoveFirst());
        case kMoveLastMember:
          return call.member(MoveLast());
        default:
          return call.member(MovePrevious());
      }
    }
    case kForEachMember:
      return for_each(call);
    default:
      return invoke_page_member(id, call);
  }
}

// Fields

FieldsObject::FieldsObject(RecordsetObject* recordset)
    : DualObject(IID_IKELDBFields, kFieldsSource, kFieldsNames, std::size(kFieldsNames)), recordset_(recordset) {
  if (!recordset_) return;  // the empty collection of a recordset its connection closed
  recordset_->AddRef();
  columns_ = recordset_->columns();
  snapshot_ = recordset_->current_position();
  has_current_ = snapshot_ != kNoRow;
  generation_ = recordset_->generation();
  if (!has_current_) stored_error_ = recordset_->open() ? KELDB_E_NO_CURRENT : KELDB_E_CLOSED;
}

FieldsObject::~FieldsObject() {
  if (recordset_) recordset_->Release();
}

HRESULT FieldsObject::get_Count(int64_t* out) {
  clear_last_error();
  if (!out) return E_INVALIDARG;
  bool gone = recordset_ && !recordset_->open() && recordset_->closed_by_connection();
  *out = gone || !columns_ ? 0 : static_cast<int64_t>(columns_->size());
  return S_OK;
}

struct FieldsObject::View {
  RecordsetObject* recordset;
  size_t snapshot;
  bool has_current;
  uint32_t generation;
};

FieldsObject::View FieldsObject::view() { return View{recordset_, snapshot_, has_current_, generation_}; }

namespace {

// The empty collection has no column to find, once its key can be read.
HRESULT no_column(const VARIANT& key) {
  const VARIANT* v = nullptr;
  HRESULT hr = follow_references(&key, &v);
  return FAILED(hr) ? hr : KELDB_E_NOT_FOUND;
}

}  // namespace

HRESULT FieldsObject::item_of(const View& fields, const VARIANT& index, IKELDBField** out) {
  clear_last_error();
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  RecordsetObject* recordset = fields.recordset;
  if (recordset && (!recordset->open() || recordset->generation() != fields.generation)) {
    if (recordset->closed_by_connection()) return set_last_error(E_FAIL, kSource, kFieldGone);
    return set_last_error(KELDB_E_CLOSED, kSource, kClosedMessage);
  }
  size_t position = 0;
  HRESULT hr = recordset ? recordset->column_of(index, &position) : no_column(index);
  if (hr == KELDB_E_NOT_FOUND) return set_last_error(KELDB_E_NOT_FOUND, kSource, kNotFoundMessage);
  if (FAILED(hr)) return hr;
  *out = recordset->field(position, fields.snapshot, fields.has_current);
  return S_OK;
}

HRESULT FieldsObject::get_Item(VARIANT index, IKELDBField** out) { return item_of(view(), index, out); }

HRESULT FieldsObject::invoke_item(const View& fields, Call& call) {
  if (call.count() != 1) return DISP_E_BADPARAMCOUNT;
  if (!call.result() || !call.has(DISPATCH_METHOD | DISPATCH_PROPERTYGET)) return E_INVALIDARG;
  IKELDBField* field = nullptr;
  HRESULT hr = item_of(fields, *call.arg(0), &field);
  if (FAILED(hr)) return call.member(hr);
  set_dispatch(call.result(), static_cast<FieldObject*>(field));
  return S_OK;
}

HRESULT FieldsObject::invoke_item_of(RecordsetObject* recordset, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* excep) {
  clear_last_error();
  // The snapshot a new collection would take is the current row.
  const size_t snapshot = recordset->current_position();
  Call call(flags, params, result, excep, kFieldsSource);
  return invoke_item(View{recordset, snapshot, snapshot != kNoRow, recordset->generation()}, call);
}

HRESULT FieldsObject::get__NewEnum(IEnumVARIANT** out) {
  clear_last_error();
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (recordset_ && (!recordset_->open() || recordset_->generation() != generation_)) {
    if (!recordset_->closed_by_connection()) return set_last_error(KELDB_E_CLOSED, kSource, kClosedMessage);
    *out = new FieldsEnumerator(nullptr, nullptr);
    return S_OK;
  }
  if (stored_error_ == KELDB_E_CLOSED) return set_last_error(KELDB_E_CLOSED, kSource, kClosedMessage);
  // The recordset is open here (or absent), so the snapshot row still
  // exists. Without one the fields are walked all the same, for their
  // names: a page writes a table's heading before it knows of any row.
  *out = new FieldsEnumerator(columns_, recordset_ ? recordset_->row_ref(snapshot_) : nullptr);
  return S_OK;
}

HRESULT FieldsObject::invoke_member(DISPID id, Call& call) {
  switch (id) {
    case DISPID_NEWENUM: {
      HRESULT hr = call.check_get();
      if (FAILED(hr)) return hr;
      IEnumVARIANT* e = nullptr;
      hr = get__NewEnum(&e);
      if (FAILED(hr)) return call.member(hr);
      VariantInit(call.result());
      call.result()->vt = VT_UNKNOWN;
      call.result()->punkVal = e;
      return S_OK;
    }
    case 1: {
      HRESULT hr = call.check_get();
      if (FAILED(hr)) return hr;
      int64_t count = 0;
      get_Count(&count);
      set_i4(call.result(), count);
      return S_OK;
    }
    case 0:
      return invoke_item(view(), call);
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
}

// Field

FieldObject::FieldObject(RecordsetObject* recordset, size_t index, size_t snapshot, bool has_current)
    : DualObject(IID_IKELDBField, L"KELDB.Field", kFieldNames, std::size(kFieldNames)),
      recordset_(recordset),
      index_(index),
      snapshot_(snapshot),
      has_current_(has_current),
      generation_(recordset->generation()) {
  recordset_->AddRef();
}

FieldObject::FieldObject(ColumnsRef columns, size_t index, RowRef snapshot)
    : DualObject(IID_IKELDBField, L"KELDB.Field", kFieldNames, std::size(kFieldNames)),
      recordset_(nullptr),
      index_(index),
      has_current_(true),
      columns_(std::move(columns)),
      row_(std::move(snapshot)) {}

FieldObject::FieldObject(Kept, RecordsetObject* recordset, size_t index)
    : DualObject(IID_IKELDBField, L"KELDB.Field", kFieldNames, std::size(kFieldNames)),
      recordset_(recordset),
      index_(index),
      has_current_(false),
      kept_(true) {
  refs_.store(0, std::memory_order_relaxed);
}

void FieldObject::hand_out(size_t snapshot, bool has_current) {
  snapshot_ = snapshot, has_current_ = has_current;
  generation_ = recordset_->generation();
  refs_.store(1, std::memory_order_relaxed);
  recordset_->AddRef();
}

ULONG FieldObject::Release() {
  const ULONG left = refs_.fetch_sub(1) - 1;
  if (left != 0) return left;
  if (!kept_) {
    delete this;
    return 0;
  }
  // Idle again: the recordset's reference goes last, and with the recordset
  // this field may go too.
  recordset_->Release();
  return 0;
}

bool FieldObject::gone() const {
  return recordset_ && (!recordset_->open() || recordset_->generation() != generation_);
}

const RecordsetColumn& FieldObject::column() const {
  return (*(recordset_ ? recordset_->columns() : columns_))[index_];
}

FieldObject::~FieldObject() {
  if (recordset_ && !kept_) recordset_->Release();
}

HRESULT FieldObject::get_Name(BSTR* out) {
  clear_last_error();
  if (!out) return E_INVALIDARG;
  if (gone()) return set_last_error(KELDB_E_FIELD_GONE, kSource, kFieldGone);
  *out = alloc_bstr(column().name);
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT FieldObject::get_Value(VARIANT* out) {
  clear_last_error();
  if (!out) return E_INVALIDARG;
  VariantInit(out);
  if (!recordset_) {
    // An enumerator's field of a recordset on no row has a name, no value.
    if (!row_) return set_last_error(KELDB_E_NO_CURRENT, kSource, kNoCurrentMessage);
    return row_value(row_.get(), index_, out);
  }
  if (gone()) return set_last_error(KELDB_E_FIELD_GONE, kSource, kFieldGone);
  HRESULT hr = recordset_->current_field_value(index_, out);
  if (SUCCEEDED(hr)) return hr;
  if (!has_current_) return hr;
  // Made on a row that is no longer current (EOF): the value it was made with.
  clear_last_error();
  return row_value(recordset_->row_at(snapshot_), index_, out);
}

HRESULT FieldObject::Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                            EXCEPINFO* excep, UINT* arg_error) {
  // Value on every cell: the current row's cell, as get_Value reads it.
  // Everything else, and a failure, takes the shared way. The recordset's
  // ReadItemMember reads rs("x").Value so without this call: keep them alike.
  if (id == 0 && recordset_ && result && (flags & DISPATCH_PROPERTYGET) && (!params || params->cArgs == 0) &&
      riid == IID_NULL && recordset_->generation() == generation_) {
    const ResultRow* row = recordset_->current_row();
    if (row && index_ < row->size()) {
      HRESULT hr = com_guard([&] { return result_cell_to_variant((*row)[index_], result); });
      if (SUCCEEDED(hr)) return hr;
    }
  }
  return DualObject::Invoke(id, riid, lcid, flags, params, result, excep, arg_error);
}

HRESULT FieldObject::get_Type(int64_t* out) {
  clear_last_error();
  if (gone()) return set_last_error(KELDB_E_FIELD_GONE, kSource, kFieldGone);
  *out = ado_type_of(column().sql_type);
  return S_OK;
}

HRESULT FieldObject::get_ActualSize(int64_t* out) {
  _variant_t value;
  HRESULT hr = get_Value(&value);
  if (FAILED(hr)) return hr;
  *out = actual_size_of(value, ado_type_of(column().sql_type));
  return S_OK;
}

HRESULT FieldObject::invoke_member(DISPID id, Call& call) {
  if (id < kFieldValue || id > kFieldActualSize) return DISP_E_MEMBERNOTFOUND;
  HRESULT hr = call.check_get();
  if (FAILED(hr)) return hr;
  switch (id) {
    case kFieldValue:
      return call.member(get_Value(call.result()));
    case kFieldName: {
      BSTR name = nullptr;
      hr = get_Name(&name);
      if (FAILED(hr)) return call.member(hr);
      VariantInit(call.result());
      call.result()->vt = VT_BSTR;
      call.result()->bstrVal = name;
      return S_OK;
    }
    default: {
      int64_t number = 0;
      hr = id == kFieldType ? get_Type(&number) : get_ActualSize(&number);
      if (FAILED(hr)) return call.member(hr);
      set_i4(call.result(), number);
      return S_OK;
    }
  }
}

// Enumerator

IDispatch* FieldsEnumerator::item(size_t position) {
  return (new FieldObject(columns_, position, snapshot_))->dispatch();
}

EnumeratorBase* FieldsEnumerator::copy() const { return new FieldsEnumerator(columns_, snapshot_, position_); }

}  // namespace keldb
