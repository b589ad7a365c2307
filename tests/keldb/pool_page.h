// One page's use of a connection, as a page makes it: create, Open, run
// statements, Close at the end of the scope.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "components/keldb/connection.h"
#include "components/keldb/connection_pool.h"
#include "keldb_fixture.h"

namespace keldb_test {

// The database fixture with the pool on its default settings, put back as
// they were afterwards.
class PooledDatabase : public Database {
protected:
  void SetUp() override {
    saved_ = keldb::pool_settings();
    keldb::set_pool_settings(keldb::PoolSettings{});
    Database::SetUp();
  }
  void TearDown() override {
    Database::TearDown();
    keldb::set_pool_settings(saved_);
  }
  keldb::PoolSettings saved_;
};

class Page {
public:
  explicit Page(const std::wstring& connection_string, const wchar_t* user = nullptr,
                const wchar_t* password = nullptr) {
    EXPECT_EQ(create(CLSID_KELDBConnection, IID_IKELDBConnection, reinterpret_cast<void**>(&conn_)), S_OK);
    if (!conn_) return;
    conn_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch_));
    _bstr_t text(connection_string.c_str()), name(user), secret(password);
    opened_ = conn_->Open(text.GetBSTR(), name.GetBSTR(), secret.GetBSTR(), 0);
  }
  ~Page() {
    if (conn_) conn_->Close();
    if (dispatch_) dispatch_->Release();
    if (conn_) conn_->Release();
  }
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  HRESULT opened() const { return opened_; }
  // The driver connection it was handed (null while closed).
  const keldb::OdbcConnection* odbc() const {
    return conn_ ? static_cast<keldb::ConnectionObject*>(conn_)->odbc() : nullptr;
  }
  // Runs a statement; the description of its failure, or empty.
  std::wstring run(const wchar_t* sql) { return invoke(dispatch_, L"Execute", {_variant_t(sql)}).description; }
  // The first cell of a query as text, or "error: <description>".
  std::wstring first_cell(const wchar_t* sql) {
    _variant_t rs;
    Outcome ran = invoke(dispatch_, L"Execute", {_variant_t(sql)}, &rs);
    return first_cell_of(ran, rs);
  }
  // The first cell of a statement called with one `?` value, as
  // conn(sql, value) calls it.
  std::wstring first_cell(const wchar_t* sql, _variant_t value) {
    _variant_t rs;
    Outcome ran = invoke(dispatch_, nullptr, {_variant_t(sql), value}, &rs, DISPATCH_METHOD);
    return first_cell_of(ran, rs);
  }
  // "name,name|value,value" of a query's columns and first row.
  std::wstring columns_and_first_row(const wchar_t* sql) {
    _variant_t rs;
    Outcome ran = invoke(dispatch_, L"Execute", {_variant_t(sql)}, &rs);
    if (ran.hr != S_OK) return L"error: " + ran.description;
    _variant_t fields = get(rs.pdispVal, L"Fields");
    const long long count = get(fields.pdispVal, L"Count").llVal;
    std::wstring names, values;
    for (long long i = 0; i < count; ++i) {
      _variant_t field = get(fields.pdispVal, L"Item", {_variant_t(i)});
      names += (i ? L"," : L"") + text_of(get(field.pdispVal, L"Name"));
      values += (i ? L"," : L"") + text_of(get(field.pdispVal, L"Value"));
    }
    return names + L"|" + values;
  }
  void close() { conn_->Close(); }

private:
  static std::wstring first_cell_of(const Outcome& ran, const _variant_t& rs) {
    if (ran.hr != S_OK) return L"error: " + ran.description;
    if (rs.vt != VT_DISPATCH) return L"no rows";
    _variant_t eof = get(rs.pdispVal, L"EOF");
    if (eof.vt == VT_BOOL && eof.boolVal) return L"no rows";
    return text_of(get(get(rs.pdispVal, L"Fields", {_variant_t(0LL)}).pdispVal, L"Value"));
  }

  IKELDBConnection* conn_ = nullptr;
  IDispatch* dispatch_ = nullptr;
  HRESULT opened_ = E_FAIL;
};

// A probe's first cell against a case's expectation, "error" standing for
// any failure.
inline void expect_cell(const std::wstring& seen, const wchar_t* expected) {
  if (std::wstring(expected) == L"error")
    EXPECT_EQ(seen.rfind(L"error: ", 0), 0u) << std::string(seen.begin(), seen.end());
  else
    EXPECT_EQ(seen, expected);
}

}  // namespace keldb_test
