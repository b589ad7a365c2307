/*
 * Gives ADO error numbers to driver diagnostics and presents them as an Errors collection and
 * Error objects. error_entries builds a shared list, one entry per driver record, or a single
 * entry from the text when the driver gave none. The connection keeps that list. ErrorsObject
 * reads the connection's current list on every call, so Count and Item follow the latest failure.
 * ErrorObject and the enumerator are handed the list itself, so the entries they were made from
 * stay readable after the connection clears or replaces its own list.
 */
#include "components/keldb/driver_errors.h"

#include <cstring>

#include "components/keldb/connection.h"

namespace keldb {

namespace {

constexpr const wchar_t* kErrorsSource = L"KELDB.Errors";

enum ErrorsMember : DISPID { kItemMember = 0, kCountMember = 1, kClearMember = 2, kRefreshMember = 3 };
// Both spellings reach the same enumerator member.
constexpr MemberName kErrorsNames[] = {{L"Item", kItemMember},        {L"Count", kCountMember},
                                       {L"Clear", kClearMember},      {L"Refresh", kRefreshMember},
                                       {L"_NewEnum", DISPID_NEWENUM}, {L"NewEnum", DISPID_NEWENUM}};

// Description is an Error's default member, as in ADO.
enum ErrorMember : DISPID {
  kDescriptionMember = 0,
  kNumberMember = 1,
  kSourceMember = 2,
  kSqlStateMember = 3,
  kNativeErrorMember = 4,
};
constexpr MemberName kErrorNames[] = {{L"Description", kDescriptionMember},
                                      {L"Number", kNumberMember},
                                      {L"Source", kSourceMember},
                                      {L"SQLState", kSqlStateMember},
                                      {L"NativeError", kNativeErrorMember}};

// By SQLSTATE, most particular first: a row of five characters matches the
// whole state, one of two its class.
struct AdoNumber {
  const char* sqlstate;
  uint32_t number;
};
constexpr AdoNumber kAdoNumbers[] = {
    {"42S02", 0x80040E37u},                          // no such table or view
    {"22018", 0x80040E07u},                          // a value that does not convert
    {"22005", 0x80040E07u}, {"HYT00", 0x80040E31u},  // timeout
    {"HYT01", 0x80040E31u}, {"HY008", 0x80040E4Eu},  // cancelled
    {"23", 0x80040E2Fu},                          // integrity violation: a duplicate key, a NOT NULL or foreign key
    {"42", 0x80040E14u},                          // errors in the statement
    {"37", 0x80040E14u},    {"22", 0x80040E57u},  // data past its column's size or range
    {"28", 0x80040E4Du},                          // authentication failed
};

}  // namespace

// The first row in table order whose state is a prefix wins: "42S02" takes its own row before
// class "42", "42000" falls to "42", and "HY000" matches nothing and gives E_FAIL.
HRESULT ado_error_number(const std::string& sqlstate) {
  for (const AdoNumber& row : kAdoNumbers) {
    const size_t length = std::strlen(row.sqlstate);
    if (sqlstate.size() >= length && sqlstate.compare(0, length, row.sqlstate) == 0)
      return static_cast<HRESULT>(row.number);
  }
  return E_FAIL;
}

ErrorListRef error_entries(HRESULT hr, const DriverErrors& errors, const std::wstring& text, const wchar_t* source) {
  auto list = std::make_shared<ErrorList>();
  // Each entry's number comes from its own SQLSTATE, not from `hr`.
  for (const DriverError& e : errors) {
    ErrorRecord& r = list->emplace_back();
    r.number = ado_error_number(e.sqlstate);
    r.native = e.native;
    r.sqlstate = utf8_to_wide(e.sqlstate);
    r.description = utf8_to_wide(e.message);
    r.source = source;
  }
  // With no driver records, one entry carries `hr` and the text.
  if (list->empty()) {
    ErrorRecord& r = list->emplace_back();
    r.number = hr;
    r.description = text;
    r.source = source;
    // "23505: duplicate key" splits into SQLState "23505" and description "duplicate key"; any
    // text without ": " at offset 5 stays whole.
    if (text.size() > 7 && text.compare(5, 2, L": ") == 0) {
      r.sqlstate = text.substr(0, 5);
      r.description = text.substr(7);
    }
  }
  return list;
}

// Errors

ErrorsObject::ErrorsObject(ConnectionObject* connection)
    : DualObject(IID_IKELDBErrors, kErrorsSource, kErrorsNames, std::size(kErrorsNames)), connection_(connection) {
  // The reference keeps errors() readable for as long as the collection lives; the destructor
  // releases it.
  connection_->AddRef();
}

ErrorsObject::~ErrorsObject() { connection_->Release(); }

HRESULT ErrorsObject::invoke_member(DISPID id, Call& call) {
  // Read afresh on each call, so a failure that happens later shows here without making a new
  // collection.
  const ErrorListRef& list = connection_->errors();
  const size_t count = list ? list->size() : 0;
  switch (id) {
    case kItemMember: {
      if (call.count() != 1) return DISP_E_BADPARAMCOUNT;
      if (!call.result() || !call.has(DISPATCH_METHOD | DISPATCH_PROPERTYGET)) return E_INVALIDARG;
      int64_t index = -1;
      if (FAILED(variant_to_int64(call.arg(0), &index))) return DISP_E_TYPEMISMATCH;
      // Valid indexes run from 0 to Count - 1; any other index, negative ones included, is
      // KELDB_E_NOT_FOUND.
      if (index < 0 || static_cast<uint64_t>(index) >= count)
        return call.member(set_last_error(KELDB_E_NOT_FOUND, kErrorsSource, kNotFoundMessage));
      // The new Error shares the list, so it keeps its entry even after Clear.
      set_dispatch(call.result(), new ErrorObject(list, static_cast<size_t>(index)));
      return S_OK;
    }
    case kCountMember: {
      HRESULT hr = call.check_get();
      if (FAILED(hr)) return hr;
      set_i4(call.result(), static_cast<int64_t>(count));
      return S_OK;
    }
    case kClearMember:
    case kRefreshMember: {
      HRESULT hr = call.check_plain_method();
      if (FAILED(hr)) return hr;
      // Refresh only validates the call; Clear drops the list, so Count then reads 0.
      if (id == kClearMember) connection_->clear_errors();
      return S_OK;
    }
    case DISPID_NEWENUM: {
      HRESULT hr = call.check_get();
      if (FAILED(hr)) return hr;
      empty_variant(call.result());
      call.result()->vt = VT_UNKNOWN;
      call.result()->punkVal = new ErrorsEnumerator(list, 0);
      return S_OK;
    }
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
}

// Error

ErrorObject::ErrorObject(ErrorListRef list, size_t index)
    : DualObject(IID_IKELDBError, L"KELDB.Error", kErrorNames, std::size(kErrorNames)),
      list_(std::move(list)),
      index_(index) {}

HRESULT ErrorObject::invoke_member(DISPID id, Call& call) {
  // The range test relies on the member ids 0 to 4 being contiguous.
  if (id < kDescriptionMember || id > kNativeErrorMember) return DISP_E_MEMBERNOTFOUND;
  HRESULT hr = call.check_get();
  if (FAILED(hr)) return hr;
  // index_ was in range when Item made this object from this same list.
  const ErrorRecord& r = (*list_)[index_];
  switch (id) {
    case kDescriptionMember:
      return call.member(set_bstr(call.result(), r.description));
    case kNumberMember:
      // A signed 32-bit number, as ADO reports it (-2147217873 for 0x80040E2F).
      set_i4(call.result(), static_cast<int32_t>(r.number));
      return S_OK;
    case kSourceMember:
      return call.member(set_bstr(call.result(), r.source));
    case kSqlStateMember:
      return call.member(set_bstr(call.result(), r.sqlstate));
    case kNativeErrorMember:
      set_i4(call.result(), r.native);
      return S_OK;
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
}

}  // namespace keldb
