// A fresh SQLite database per test, reached through the library's own
// Connection, and small helpers to call objects the way scripts do.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kel.h"
#include "kel/keldb.h"

namespace keldb_test {

// Calls a member by name as the engine does (flags 3 for reads and calls,
// PROPERTYPUT with the named argument for writes); arguments in script order.
HRESULT call(IDispatch* object, const wchar_t* name, WORD flags, std::vector<_variant_t> args, VARIANT* result,
             EXCEPINFO* excep = nullptr);
inline constexpr WORD kGet = DISPATCH_METHOD | DISPATCH_PROPERTYGET;

std::wstring text_of(const VARIANT& v);

// What an Invoke answered and what its EXCEPINFO said.
struct Outcome {
  HRESULT hr;
  SCODE scode = 0;
  WORD wcode = 0;  // the script's error number, for ADO's own errors
  std::wstring source, description;
};
Outcome invoke(IDispatch* object, const wchar_t* name, std::vector<_variant_t> args, VARIANT* result = nullptr,
               WORD flags = kGet);
// A read or call that must succeed.
_variant_t get(IDispatch* object, const wchar_t* name, std::vector<_variant_t> args = {});
IDispatch* dispatch_of(const VARIANT& v);  // borrowed

// Creates an object of the library through its class factory.
HRESULT create(const CLSID& clsid, const IID& iid, void** out);

class Database : public testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Runs a statement and fails the test when it fails.
  void exec(const wchar_t* sql);
  // Runs a query and returns the recordset's IDispatch (owned by the caller).
  IDispatch* query(const wchar_t* sql);
  // The table t (a INTEGER, b TEXT) with the rows (1, 'one') and (2, 'two'),
  // and a recordset over them in that order (owned by the caller).
  IDispatch* two_rows();

  std::string folder_;
  std::wstring connection_string_;
  IKELDBConnection* conn_ = nullptr;
  IDispatch* conn_dispatch_ = nullptr;
};

}  // namespace keldb_test
