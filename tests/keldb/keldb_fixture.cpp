/*
 * Implements helpers that call library objects through IDispatch the way a script engine does, and
 * a gtest fixture that gives each test a fresh SQLite database in its own temporary folder. call
 * resolves a name and invokes it; invoke and get wrap call to capture EXCEPINFO or to expect
 * success. SetUp creates and opens a connection through the class factory, and TearDown releases
 * it, closes idle pooled connections, then deletes the folder.
 */
#include "keldb_fixture.h"

#include <stdlib.h>

#include <filesystem>

#include "components/keldb/connection_pool.h"

// The library's exported factory entry point, called directly by create.
extern "C" HRESULT DllGetClassObject(const CLSID* rclsid, const IID* riid, void** ppv);

namespace keldb_test {

HRESULT call(IDispatch* object, const wchar_t* name, WORD flags, std::vector<_variant_t> args, VARIANT* result,
             EXCEPINFO* excep) {
  DISPID id = 0;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  // A null name skips the lookup and invokes DISPID 0, the default member.
  if (name) {
    HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    if (FAILED(hr)) return hr;
  }
  // Invoke expects arguments last-first, so script order (a, b) becomes rgvarg {b, a}. These are
  // bitwise copies that borrow from args, which stays alive until Invoke returns.
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  // A property write must mark its single value argument with the named DISPID_PROPERTYPUT.
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    params.rgdispidNamedArgs = &named;
    params.cNamedArgs = 1;
  }
  return object->Invoke(id, IID_NULL, 0, flags, &params, result, excep, nullptr);
}

std::wstring text_of(const VARIANT& v) {
  _variant_t s;
  // A value that cannot become a string yields "<?>", and a null BSTR yields an empty string.
  if (FAILED(VariantChangeType(&s, &v, 0, VT_BSTR))) return L"<?>";
  return s.bstrVal ? std::wstring(s.bstrVal, SysStringLen(s.bstrVal)) : L"";
}

Outcome invoke(IDispatch* object, const wchar_t* name, std::vector<_variant_t> args, VARIANT* result, WORD flags) {
  EXCEPINFO ex{};
  _variant_t ignored;
  // When the caller passes no result, a local variant receives the value and frees it on return.
  Outcome o{call(object, name, flags, std::move(args), result ? result : &ignored, &ex)};
  o.scode = ex.scode;
  o.wcode = ex.wCode;
  // Copied before ExcepinfoClear frees these BSTRs.
  o.source = ex.bstrSource ? ex.bstrSource : L"";
  o.description = ex.bstrDescription ? ex.bstrDescription : L"";
  ExcepinfoClear(&ex);
  return o;
}

_variant_t get(IDispatch* object, const wchar_t* name, std::vector<_variant_t> args) {
  _variant_t v;
  Outcome o = invoke(object, name, std::move(args), &v);
  EXPECT_EQ(o.hr, S_OK) << std::string(o.description.begin(), o.description.end());
  return v;
}

// No AddRef is done, so the pointer is valid only while v holds it.
IDispatch* dispatch_of(const VARIANT& v) { return v.vt == VT_DISPATCH ? v.pdispVal : nullptr; }

HRESULT create(const CLSID& clsid, const IID& iid, void** out) {
  IClassFactory* factory = nullptr;
  HRESULT hr = DllGetClassObject(&clsid, &IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(nullptr, iid, out);
  factory->Release();
  return hr;
}

void Database::SetUp() {
  char pattern[] = "/tmp/keldb_test_XXXXXX";
  // mkdtemp rewrites the XXXXXX in place, so pattern then holds the created folder's path.
  ASSERT_NE(mkdtemp(pattern), nullptr);
  folder_ = pattern;
  std::string cs = "Driver=SQLite3;Database=" + folder_ + "/test.db;Timeout=2000";
  connection_string_.assign(cs.begin(), cs.end());
  ASSERT_EQ(create(CLSID_KELDBConnection, IID_IKELDBConnection, reinterpret_cast<void**>(&conn_)), S_OK);
  ASSERT_EQ(conn_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&conn_dispatch_)), S_OK);
  _bstr_t text(connection_string_.c_str());
  HRESULT hr = conn_->Open(text.GetBSTR(), nullptr, nullptr, 0);
  ASSERT_EQ(hr, S_OK) << "the SQLite ODBC driver is missing: install the Debian packages unixodbc and libsqliteodbc";
}

void Database::TearDown() {
  if (conn_dispatch_) conn_dispatch_->Release();
  if (conn_) conn_->Release();
  // The connection went back to the pool: its database is about to go.
  keldb::pool_close_idle();
  // Removal errors are swallowed so cleanup never fails a test.
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

void Database::exec(const wchar_t* sql) {
  _variant_t result;
  EXCEPINFO ex{};
  HRESULT hr = call(conn_dispatch_, L"Execute", kGet, {_variant_t(sql)}, &result, &ex);
  std::wstring description = ex.bstrDescription ? ex.bstrDescription : L"";
  ExcepinfoClear(&ex);
  ASSERT_EQ(hr, S_OK) << std::string(description.begin(), description.end());
}

IDispatch* Database::query(const wchar_t* sql) {
  _variant_t result;
  EXCEPINFO ex{};
  HRESULT hr = call(conn_dispatch_, L"Execute", kGet, {_variant_t(sql)}, &result, &ex);
  ExcepinfoClear(&ex);
  // Only an EXPECT, so the test goes on and a failed query returns null.
  EXPECT_EQ(hr, S_OK);
  IDispatch* rs = dispatch_of(result);
  // result releases its own reference on return, so this AddRef gives the caller the one it owns.
  if (rs) rs->AddRef();
  return rs;
}

IDispatch* Database::two_rows() {
  exec(L"CREATE TABLE t (a INTEGER, b TEXT)");
  exec(L"INSERT INTO t VALUES (1, 'one')");
  exec(L"INSERT INTO t VALUES (2, 'two')");
  return query(L"SELECT a, b FROM t ORDER BY a");
}

}  // namespace keldb_test
