// What the KELDB bench programs share: objects made through the library's
// class factory and called through IDispatch as a script calls them, a
// connection opened on a connection string, and a page's row loop.
#pragma once

#include <string>
#include <vector>

#include "kel.h"
#include "kel/keldb.h"

extern "C" HRESULT DllGetClassObject(const CLSID* rclsid, const IID* riid, void** ppv);

namespace keldb_bench {

inline IDispatch* create(const CLSID& clsid) {
  IClassFactory* factory = nullptr;
  DllGetClassObject(&clsid, &IID_IClassFactory, reinterpret_cast<void**>(&factory));
  IDispatch* object = nullptr;
  factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&object));
  factory->Release();
  return object;
}

inline DISPID member_id(IDispatch* object, const wchar_t* name) {
  DISPID id = 0;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  object->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
  return id;
}

// Calls a member by name (null: the default member) with script-order
// arguments; a property put passes its value as the named argument.
inline _variant_t call(IDispatch* object, const wchar_t* name, std::vector<_variant_t> args = {},
                       WORD flags = DISPATCH_METHOD | DISPATCH_PROPERTYGET) {
  const DISPID id = name ? member_id(object, name) : 0;
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPID put = DISPID_PROPERTYPUT;
  const bool is_put = (flags & DISPATCH_PROPERTYPUT) != 0;
  DISPPARAMS params{reversed.data(), is_put ? &put : nullptr, static_cast<UINT>(reversed.size()), is_put ? 1u : 0u};
  _variant_t result;
  object->Invoke(id, IID_NULL, 0, flags, &params, &result, nullptr, nullptr);
  return result;
}

inline _variant_t text(const std::string& s) { return _variant_t(std::wstring(s.begin(), s.end()).c_str()); }

// A new connection, opened.
inline IDispatch* open(const std::string& connection_string) {
  IDispatch* conn = create(CLSID_KELDBConnection);
  call(conn, L"Open", {text(connection_string)});
  return conn;
}

// A page's loop over an open recordset: Do While Not rs.EOF, rs(key).Value
// for each key, rs.MoveNext. The number of cells that were not Null.
class RowLoop {
public:
  RowLoop(IDispatch* recordset, std::vector<_variant_t> keys)
      : rs_(recordset),
        keys_(std::move(keys)),
        eof_(member_id(recordset, L"EOF")),
        next_(member_id(recordset, L"MoveNext")),
        first_(member_id(recordset, L"MoveFirst")) {}

  long long run() {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    long long cells = 0;
    for (;;) {
      _variant_t at_end;
      rs_->Invoke(eof_, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &none, &at_end, nullptr, nullptr);
      if (at_end.llVal) break;
      for (auto& key : keys_) {
        DISPPARAMS one{&key, nullptr, 1, 0};
        _variant_t field, value;
        rs_->Invoke(0, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &one, &field, nullptr, nullptr);
        field.pdispVal->Invoke(0, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &none, &value, nullptr,
                               nullptr);
        cells += value.vt != VT_NULL;
      }
      _variant_t moved;
      rs_->Invoke(next_, IID_NULL, 0, DISPATCH_METHOD, &none, &moved, nullptr, nullptr);
    }
    return cells;
  }
  // Back to the first row for another pass.
  void rewind() {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    _variant_t ignored;
    rs_->Invoke(first_, IID_NULL, 0, DISPATCH_METHOD, &none, &ignored, nullptr, nullptr);
  }

private:
  IDispatch* rs_;
  std::vector<_variant_t> keys_;
  DISPID eof_, next_, first_;
};

}  // namespace keldb_bench
