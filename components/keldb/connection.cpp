/*
 * Implements the script-visible Connection. It owns one pooled ODBC handle and the connection
 * string both as typed and as UTF-8 text for connecting. Open strips an ODBC Provider= pair, adds
 * user and password, and takes a handle from the pool. Close and destruction first detach every
 * open recordset, then roll back any open transaction and return the handle. Transactions switch
 * the driver's autocommit off and back on. A connection the driver cannot restore is marked not
 * poolable. invoke_member maps script names to DISPIDs and checks arguments before calling the
 * typed members, which record errors through set_last_error and the errors_ list.
 */
#include "components/keldb/connection.h"

#include <strings.h>

#include <algorithm>

#include "components/keldb/connection_execution.h"
#include "components/keldb/connection_pool.h"
#include "components/keldb/recordset.h"

namespace keldb {

namespace {

constexpr const wchar_t* kSource = L"KELDB.Connection";

// These values are the DISPIDs the script's names resolve to through kConnectionNames.
// invoke_member switches on them, partly by their raw numbers 1 to 5.
enum ConnectionMember : DISPID {
  kConnectionStringMember = 1,
  kStateMember = 2,
  kOpenMember = 3,
  kCloseMember = 4,
  kExecuteMember = 5,
  kBeginTransMember = 6,
  kCommitTransMember = 7,
  kRollbackTransMember = 8,
  kErrorsMember = 9,
  kCursorLocationMember = 10,
  kCommandTimeoutMember = 11,
  kConnectionTimeoutMember = 12,
};

constexpr MemberName kConnectionNames[] = {{L"ConnectionString", kConnectionStringMember},
                                           {L"State", kStateMember},
                                           {L"Open", kOpenMember},
                                           {L"Close", kCloseMember},
                                           {L"Execute", kExecuteMember},
                                           {L"BeginTrans", kBeginTransMember},
                                           {L"CommitTrans", kCommitTransMember},
                                           {L"RollbackTrans", kRollbackTransMember},
                                           {L"Errors", kErrorsMember},
                                           {L"CursorLocation", kCursorLocationMember},
                                           {L"CommandTimeout", kCommandTimeoutMember},
                                           {L"ConnectionTimeout", kConnectionTimeoutMember}};

// ODBC's own provider: a connection string may name it in front of its
// driver or data source, as classic pages wrote them for ADO.
bool is_odbc_provider(const std::string& name) {
  // Accepts "MSDASQL" alone or followed by ".", in any case: "msdasql.1" matches, while "MSDASQLX"
  // does not.
  return name.size() >= 7 && strncasecmp(name.c_str(), "MSDASQL", 7) == 0 && (name.size() == 7 || name[7] == '.');
}

// A Provider= pair of the text: ODBC's is dropped, the rest of the string
// naming its driver or data source as it does without it; any other is
// refused, with what to write instead.
HRESULT take_provider(std::string& text) {
  // Most strings name none: a look at the start of each pair spares them the
  // pair parse.
  bool named = false;
  // The loop stops at the first pair that starts with "provider" after spaces. A match is only a
  // hint, and connection_attribute still has to find a real pair.
  for (size_t at = 0; !named && at < text.size();) {
    while (at < text.size() && text[at] == ' ') ++at;
    // The OR with 0x20 lowercases an ASCII letter, so "P" and "p" both pass the first-character
    // test before the full case-blind compare.
    named = (text[at] | 0x20) == 'p' && strncasecmp(text.c_str() + at, "provider", 8) == 0;
    const size_t next = text.find(';', at);
    at = next == std::string::npos ? text.size() : next + 1;
  }
  if (!named) return S_OK;
  std::string provider;
  size_t start = 0, end = 0;
  // A string that only looks like it names a provider but has no parsable pair is used unchanged.
  if (!connection_attribute(text, "Provider", provider, &start, &end)) return S_OK;
  if (is_odbc_provider(provider)) {
    // Only the pair's span is erased, so "Provider=MSDASQL;DSN=shop" connects as "DSN=shop".
    text.erase(start, end - start);
    return S_OK;
  }
  // A long provider name is cut to 64 characters plus "..." so the message stays bounded.
  if (provider.size() > 64) provider = provider.substr(0, 64) + "...";
  return set_last_error(KELDB_E_PROVIDER, kSource,
                        L"Provider cannot be found. It may not be properly installed. (Provider=" +
                            utf8_to_wide(provider) +
                            L": this server reaches databases through ODBC only. Write a connection string that "
                            L"names an ODBC driver or data source instead, such as "
                            L"\"Driver=SQLite3;Database=/srv/site/shop.db\", "
                            L"\"Driver=PostgreSQL Unicode;Server=db;Database=shop;UID=web\" or \"DSN=shop\".)");
}

// The connection string as it may be shown: every PWD pair taken out.
std::string without_password(const std::string& text) {
  std::string shown;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = i;
    // A braced value runs to its closing brace ("}}" is a literal "}").
    size_t equals = text.find('=', i);
    size_t semicolon = text.find(';', i);
    // A braced value starts only when "=" comes before the next ";" and "{" follows it directly.
    // For "PWD={a;b};UID=u", the first pair is all of "PWD={a;b}".
    if (equals != std::string::npos && (semicolon == std::string::npos || equals < semicolon) &&
        equals + 1 < text.size() && text[equals + 1] == '{') {
      end = equals + 2;
      while (end < text.size()) {
        if (text[end] == '}') {
          if (end + 1 < text.size() && text[end + 1] == '}') {
            end += 2;
            continue;
          }
          ++end;
          break;
        }
        ++end;
      }
      // After the closing brace, the pair still runs to the next ";", keeping any text that
      // follows the brace.
      end = text.find(';', end);
    } else {
      end = semicolon;
    }
    if (end == std::string::npos) end = text.size();
    std::string pair = text.substr(i, end - i);
    size_t key_end = pair.find('=');
    std::string key = pair.substr(0, key_end);
    while (!key.empty() && key.front() == ' ') key.erase(key.begin());
    while (!key.empty() && key.back() == ' ') key.pop_back();
    // The key is matched case-blind after trimming spaces, so " pwd =x" is dropped too. The PWD
    // check accepts no other spelling.
    bool is_password = key.size() == 3 && (key[0] | 0x20) == 'p' && (key[1] | 0x20) == 'w' && (key[2] | 0x20) == 'd';
    if (!is_password) {
      shown += pair;
      // A ";" is added only if more text follows. "DSN=shop;PWD=x;UID=web" becomes
      // "DSN=shop;UID=web", while "DSN=shop;PWD=x" leaves "DSN=shop;".
      if (end < text.size()) shown += ';';
    }
    i = end + 1;
  }
  return shown;
}

}  // namespace

ConnectionObject::ConnectionObject()
    : DualObject(IID_IKELDBConnection, kSource, kConnectionNames, std::size(kConnectionNames)) {}

ConnectionObject::~ConnectionObject() {
  // Recordsets are detached before the handle goes back to the pool.
  detach_recordsets();
  release_odbc();
}

void ConnectionObject::release_odbc() {
  // An open transaction is rolled back and autocommit restored. If either step fails, the handle
  // is marked not poolable, as in end_transaction.
  if (odbc_ && in_transaction_) {
    DriverErrors ignored;
    if (!odbc_end_transaction(odbc_, false, ignored) || !odbc_set_autocommit(odbc_, true, ignored))
      odbc_->poolable = false;
  }
  in_transaction_ = false;
  pool_release(odbc_);
  odbc_ = nullptr;
}

HRESULT ConnectionObject::note_failure(HRESULT fallback, const DriverErrors& errors, const std::wstring& text) {
  // The first driver record's SQLSTATE picks the error number. Without driver records, the
  // caller's fallback is used, and the whole errors_ list is replaced.
  const HRESULT hr = errors.empty() ? fallback : ado_error_number(errors.front().sqlstate);
  errors_ = error_entries(hr, errors, text, kSource);
  return hr;
}

void ConnectionObject::register_recordset(RecordsetObject* recordset) {
  open_recordsets_.push_back(recordset);
  recordset->attach(this);
}

void ConnectionObject::unregister_recordset(RecordsetObject* recordset) {
  open_recordsets_.erase(std::remove(open_recordsets_.begin(), open_recordsets_.end(), recordset),
                         open_recordsets_.end());
}

void ConnectionObject::detach_recordsets() {
  std::vector<RecordsetObject*> detached;
  // Swapping first means the loop walks a local vector. Changes made to open_recordsets_ while a
  // recordset detaches cannot disturb it.
  detached.swap(open_recordsets_);
  for (RecordsetObject* recordset : detached) recordset->detach_from_connection();
}

HRESULT ConnectionObject::get_ConnectionString(BSTR* out) {
  clear_last_error();
  if (!out) return E_INVALIDARG;
  *out = alloc_bstr(connection_string_);
  // A null BSTR is success only for an empty string. Null with text means the allocation failed.
  return *out || connection_string_.empty() ? S_OK : E_OUTOFMEMORY;
}

HRESULT ConnectionObject::put_ConnectionString(BSTR text) {
  clear_last_error();
  // The string cannot change while open. connect_text_ keeps a UTF-8 copy for Open to fall back
  // on.
  if (state_ == 1) return set_last_error(KELDB_E_ALREADY_OPEN, kSource, L"Connection is already open");
  connection_string_ = bstr_to_wide_string(text);
  connect_text_ = wide_to_utf8(connection_string_);
  return S_OK;
}

HRESULT ConnectionObject::get_State(int64_t* out) {
  clear_last_error();
  if (!out) return E_INVALIDARG;
  *out = state_;
  return S_OK;
}

HRESULT ConnectionObject::Open(BSTR connection_string, BSTR user, BSTR password, int64_t) {
  clear_last_error();
  if (state_ == 1) return set_last_error(KELDB_E_ALREADY_OPEN, kSource, L"Connection is already open");
  std::wstring given = bstr_to_wide_string(connection_string);
  // An empty argument falls back to connect_text_. After a Close, that still holds the full text
  // of the last Open, user and password included.
  std::string text = given.empty() ? connect_text_ : wide_to_utf8(given);
  if (text.empty()) return set_last_error(E_INVALIDARG, kSource, L"ConnectionString is required");
  HRESULT refused = take_provider(text);
  if (FAILED(refused)) return refused;
  // User and password are added as UID and PWD pairs. Control characters in either refuse the Open
  // before anything connects.
  if (!append_connection_attribute(text, "UID", wide_to_utf8(bstr_to_wide_string(user))) ||
      !append_connection_attribute(text, "PWD", wide_to_utf8(bstr_to_wide_string(password))))
    return set_last_error(E_INVALIDARG, kSource, L"User name and password must not hold control characters");
  OdbcConnection* odbc = nullptr;
  std::string failure;
  DriverErrors driver_errors;
  // Old error entries are cleared just before connecting, so a failed connect shows only its own
  // driver records.
  clear_errors();
  if (!pool_connect(text, &odbc, failure, &driver_errors)) {
    const std::wstring message = utf8_to_wide(failure);
    return set_last_error(note_failure(KELDB_E_CONNECT, driver_errors, message), kSource, message);
  }
  connect_text_ = text;
  // connect_text_ keeps the password for reconnecting, while ConnectionString shows the text
  // without any PWD pair.
  connection_string_ = utf8_to_wide(without_password(text));
  odbc_ = odbc;
  state_ = 1;
  return S_OK;
}

// Close succeeds even on a closed connection, since each step tolerates having nothing to release.
HRESULT ConnectionObject::Close() {
  clear_last_error();
  detach_recordsets();
  release_odbc();
  state_ = 0;
  return S_OK;
}

HRESULT ConnectionObject::begin_transaction(int64_t* level) {
  clear_last_error();
  if (!is_open()) return set_last_error(KELDB_E_CLOSED, kSource, kClosedMessage);
  // ODBC has one transaction per connection: nothing nests.
  if (in_transaction_)
    return set_last_error(KELDB_E_TRANSACTION_EXISTS, kSource,
                          L"Only one transaction can be active on this session.");
  clear_errors();
  DriverErrors driver_errors;
  if (!odbc_set_autocommit(odbc_, false, driver_errors)) {
    const std::wstring message = L"BeginTrans failed: the driver cannot turn autocommit off.";
    return set_last_error(note_failure(KELDB_E_EXECUTE, driver_errors, message), kSource, message);
  }
  in_transaction_ = true;
  *level = 1;
  return S_OK;
}

HRESULT ConnectionObject::end_transaction(bool commit) {
  clear_last_error();
  if (!is_open()) return set_last_error(KELDB_E_CLOSED, kSource, kClosedMessage);
  if (!in_transaction_) return set_last_error(KELDB_E_NO_TRANSACTION, kSource, L"No transaction is active.");
  clear_errors();
  DriverErrors driver_errors;
  // A commit the driver refuses leaves the transaction open: the page may
  // still roll it back, and Close does when it does not.
  if (!odbc_end_transaction(odbc_, commit, driver_errors)) {
    const std::wstring message = commit ? L"CommitTrans failed." : L"RollbackTrans failed.";
    return set_last_error(note_failure(KELDB_E_EXECUTE, driver_errors, message), kSource, message);
  }
  if (!odbc_set_autocommit(odbc_, true, driver_errors)) {
    // Ended, but every later statement would wait for a commit: the
    // connection is not handed on, and Close tries once more.
    odbc_->poolable = false;
    const std::wstring message = L"The driver cannot turn autocommit back on.";
    return set_last_error(note_failure(KELDB_E_EXECUTE, driver_errors, message), kSource, message);
  }
  // The flag is cleared only once both steps succeed. A failure in either leaves it set, so
  // release_odbc tries again on Close.
  in_transaction_ = false;
  return S_OK;
}

HRESULT ConnectionObject::Execute(BSTR command_text, VARIANT* records_affected, int64_t, IKELDBRecordset** out) {
  clear_last_error();
  if (!out) return E_INVALIDARG;
  RecordsetObject* recordset = nullptr;
  // The options argument is dropped. Whatever recordset pointer connection_execute produced is
  // handed back, even when the call failed.
  HRESULT hr = connection_execute(this, command_text, records_affected, nullptr, &recordset);
  *out = recordset;
  return hr;
}

namespace {

// Hands a recordset (or nothing) to a script result.
void set_recordset_result(VARIANT* result, IKELDBRecordset* recordset) {
  VariantInit(result);
  if (recordset) set_dispatch(result, static_cast<RecordsetObject*>(recordset));
}

// A text argument as the member takes it; a missing one is null.
HRESULT text_argument(const VARIANT* arg, BSTR* out) {
  if (is_missing(arg)) return S_OK;
  return FAILED(variant_to_bstr(arg, out)) ? DISP_E_TYPEMISMATCH : S_OK;
}

}  // namespace

HRESULT ConnectionObject::invoke_execute(Call& call) {
  if (!call.has(DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
  if (call.count() == 0 || call.count() > 3) return DISP_E_BADPARAMCOUNT;
  if (!call.result()) return E_INVALIDARG;
  _bstr_t text;
  if (FAILED(variant_to_bstr(call.arg(0), text.GetAddress()))) return DISP_E_TYPEMISMATCH;
  VARIANT* affected = nullptr;
  int64_t options = 0;
  if (call.count() >= 2) {
    VARIANT* second = call.arg(1);
    // A by-reference count as the second argument receives the affected count. Otherwise, with
    // exactly two arguments, the second is read as options. With three, a non-reference second
    // only has to be numeric and is ignored.
    if (is_count_reference(second)) {
      affected = second;
    } else if (call.count() == 2) {
      if (!is_missing(second) && FAILED(variant_to_int64(second, &options))) return DISP_E_TYPEMISMATCH;
    } else if (!is_missing(second)) {
      int64_t ignored = 0;
      if (FAILED(variant_to_int64(second, &ignored))) return DISP_E_TYPEMISMATCH;
    }
  }
  if (call.count() == 3 && !is_missing(call.arg(2)) && FAILED(variant_to_int64(call.arg(2), &options)))
    return DISP_E_TYPEMISMATCH;
  IKELDBRecordset* recordset = nullptr;
  HRESULT hr = Execute(text.GetBSTR(), affected, options, &recordset);
  if (FAILED(hr)) return call.member(hr);
  set_recordset_result(call.result(), recordset);
  return S_OK;
}

HRESULT ConnectionObject::invoke_default(Call& call) {
  // Read as a value, a connection is its ConnectionString, as ADO's is
  // (`rs.ActiveConnection = conn` without Set hands over that text).
  if (call.count() == 0 && call.has(DISPATCH_PROPERTYGET) && call.result())
    return call.member(set_bstr(call.result(), connection_string_));
  if (!call.has(DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
  if (call.count() == 0) return DISP_E_BADPARAMCOUNT;
  if (!call.result()) return E_INVALIDARG;
  _bstr_t text;
  if (FAILED(variant_to_bstr(call.arg(0), text.GetAddress()))) return DISP_E_TYPEMISMATCH;
  // Called as a method, conn(sql, ...) runs the text with the remaining arguments as values.
  ParameterList parameters;
  HRESULT hr = S_OK;
  const VARIANT* second = nullptr;
  // With exactly two arguments and a one-dimensional variant array second, the array's elements
  // become the values. Any other shape passes each argument as one value.
  if (call.count() == 2 && SUCCEEDED(follow_references(call.arg(1), &second)) &&
      second->vt == (VT_ARRAY | VT_VARIANT) && second->parray && SafeArrayGetDim(second->parray) == 1) {
    hr = parameters_from_array(call.arg(1), parameters);
  } else {
    std::vector<_variant_t> values;
    for (unsigned i = 1; i < call.count(); ++i) values.emplace_back(call.arg(i));
    hr = parameters_from_arguments(values.data(), values.size(), parameters);
  }
  // A type mismatch goes back as the raw error. Other failures go through call.member like member
  // errors.
  if (FAILED(hr)) return hr == DISP_E_TYPEMISMATCH ? hr : call.member(hr);
  RecordsetObject* recordset = nullptr;
  hr = connection_execute(this, text.GetBSTR(), nullptr, &parameters, &recordset);
  if (FAILED(hr)) return call.member(hr);
  set_recordset_result(call.result(), recordset);
  return S_OK;
}

HRESULT ConnectionObject::invoke_transaction(DISPID id, Call& call) {
  if (!call.has(DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
  if (call.count() != 0) return DISP_E_BADPARAMCOUNT;
  // CommitTrans and RollbackTrans share end_transaction, and only the commit flag tells them
  // apart.
  if (id != kBeginTransMember) return call.member(end_transaction(id == kCommitTransMember));
  int64_t level = 0;
  HRESULT hr = begin_transaction(&level);
  if (FAILED(hr)) return call.member(hr);
  // `level = conn.BeginTrans` reads the transaction's level.
  if (call.result()) set_i4(call.result(), level);
  return S_OK;
}

HRESULT ConnectionObject::invoke_member(DISPID id, Call& call) {
  switch (id) {
    case 0:
      return invoke_default(call);
    case kBeginTransMember:
    case kCommitTransMember:
    case kRollbackTransMember:
      return invoke_transaction(id, call);
    case kErrorsMember: {
      if (!call.has(DISPATCH_PROPERTYGET | DISPATCH_METHOD) || !call.result()) return E_INVALIDARG;
      // A fresh ErrorsObject is built on each access.
      auto* errors = new ErrorsObject(this);
      // conn.Errors(i) reads an entry.
      if (call.count() == 0) {
        set_dispatch(call.result(), errors);
        return S_OK;
      }
      // Called with arguments, the call is forwarded to the new object's default member, and the
      // object is released afterwards.
      HRESULT hr = errors->dispatch()->Invoke(0, IID_NULL, 0, call.flags(), call.params(), call.result(),
                                              call.excep(), nullptr);
      errors->Release();
      return hr;
    }
    case kCursorLocationMember:
      // CursorLocation and the two timeouts are handled by call.kept_number on their fields. None
      // of them is read elsewhere in this file.
      return call.kept_number(cursor_location_);
    case kCommandTimeoutMember:
      return call.kept_number(command_timeout_);
    case kConnectionTimeoutMember:
      return call.kept_number(connection_timeout_);
    case 1: {
      if (call.has(DISPATCH_PROPERTYGET)) {
        HRESULT hr = call.check_get();
        if (FAILED(hr)) return hr;
        BSTR text = nullptr;
        hr = get_ConnectionString(&text);
        if (FAILED(hr)) return call.member(hr);
        VariantInit(call.result());
        call.result()->vt = VT_BSTR;
        // A null string from get_ConnectionString becomes an empty BSTR, so the script always
        // reads text.
        call.result()->bstrVal = text ? text : SysAllocString(L"");
        return S_OK;
      }
      HRESULT hr = call.check_put();
      if (FAILED(hr)) return hr;
      BSTR text = nullptr;
      hr = call.text_arg(&text);
      if (FAILED(hr)) return hr;
      return call.member(put_ConnectionString(text));
    }
    // State is read-only: check_get refuses any other kind of call.
    case 2: {
      HRESULT hr = call.check_get();
      if (FAILED(hr)) return hr;
      int64_t state = 0;
      get_State(&state);
      set_i4(call.result(), state);
      return S_OK;
    }
    case 3: {
      if (!call.has(DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
      if (call.count() > 4) return DISP_E_BADPARAMCOUNT;
      _bstr_t texts[3];
      // Up to three text arguments are taken. A missing one stays null, which makes Open fall back
      // to connect_text_.
      for (unsigned i = 0; i < 3 && i < call.count(); ++i) {
        HRESULT hr = text_argument(call.arg(i), texts[i].GetAddress());
        if (FAILED(hr)) return hr;
      }
      int64_t options = 0;
      // A fourth argument has to be numeric, but Open ignores it.
      if (call.count() == 4 && !is_missing(call.arg(3)) && FAILED(variant_to_int64(call.arg(3), &options)))
        return DISP_E_TYPEMISMATCH;
      return call.member(Open(texts[0].GetBSTR(), texts[1].GetBSTR(), texts[2].GetBSTR(), options));
    }
    case 4: {
      HRESULT hr = call.check_plain_method();
      if (FAILED(hr)) return hr;
      return call.member(Close());
    }
    case 5:
      return invoke_execute(call);
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
}

}  // namespace keldb
