// Test doubles for the Response side: a script object made of named
// properties and methods, a JSON carrier tree and a recordset over rows.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kel.h"
#include "text/text_helpers.h"

namespace ombrisa::test {

// An IDispatch whose members are C++ callables, looked up by exact name.
// DISPIDs are positions in the member list plus one; "" names DISPID 0.
class FakeObject final : public IDispatch {
public:
  using Member = std::function<HRESULT(WORD flags, DISPPARAMS* params, VARIANT* result)>;

  // Members keep insertion order, and a member's position fixes the DISPID that GetIDsOfNames
  // hands out: the first add gets 1, the second 2. Adding a name twice keeps both entries, but a
  // name lookup returns the later one's id.
  void add(const std::wstring& name, Member member) { members_.push_back({name, std::move(member)}); }
  // A read-only property with a fixed value.
  void add_value(const std::wstring& name, const _variant_t& value) {
    // Each call copies the stored value into result, so every caller owns what it receives. Flags
    // and arguments are ignored, so a put or a method call on this name also returns the value.
    auto copy = std::make_shared<_variant_t>(value);
    add(name, [copy](WORD, DISPPARAMS*, VARIANT* result) { return VariantCopy(result, copy.get()); });
  }
  // Answers QueryInterface for `iid` with `object` (no reference kept).
  void answer(const GUID& iid, IUnknown* object) { extra_.push_back({iid, object}); }

  // IUnknown and IDispatch resolve to this object, but entries from answer() are checked
  // afterwards, so an answer() for IID_IDispatch wins, and among duplicate entries the last one
  // wins. The AddRef goes to whichever pointer was chosen.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDispatch) *ppv = static_cast<IDispatch*>(this);
    for (auto& [iid, object] : extra_)
      if (riid == iid) *ppv = object;
    if (!*ppv) return E_NOINTERFACE;
    static_cast<IUnknown*>(*ppv)->AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  // The count starts at one, for the creator. The release that takes it to zero deletes the
  // object, so a FakeObject must come from new.
  ULONG Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  // Each name is resolved on its own. The first unknown name stops the loop with
  // DISP_E_UNKNOWNNAME; ids before it stay filled and its own slot stays DISPID_UNKNOWN. With
  // members "A" and "B", the names {"B"} give {2}.
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    for (UINT i = 0; i < count; ++i) {
      ids[i] = DISPID_UNKNOWN;
      for (size_t m = 0; m < members_.size(); ++m)
        if (members_[m].name == names[i]) ids[i] = members_[m].name.empty() ? 0 : DISPID(m + 1);
      if (ids[i] == DISPID_UNKNOWN) return DISP_E_UNKNOWNNAME;
    }
    return S_OK;
  }
  // calls counts every Invoke, including those that end in DISP_E_MEMBERNOTFOUND. DISPID 0 goes to
  // the first member with an empty name.
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 UINT*) override {
    ++calls;
    if (id == 0) {
      for (auto& m : members_)
        if (m.name.empty()) return m.call(flags, params, result);
      return DISP_E_MEMBERNOTFOUND;
    }
    // Ids are valid only in 1..size, which maps them to members_[id - 1]. Zero and negative ids
    // never reach the vector.
    if (id < 1 || size_t(id) > members_.size()) return DISP_E_MEMBERNOTFOUND;
    return members_[size_t(id) - 1].call(flags, params, result);
  }

  int calls = 0;

private:
  struct Named {
    std::wstring name;
    Member call;
  };
  std::vector<Named> members_;
  std::vector<std::pair<GUID, IUnknown*>> extra_;
  std::atomic<ULONG> refs_{1};
};

// A JSON tree node answering IOmbrisaJsonValue.
class FakeJsonNode final : public IOmbrisaJsonValue {
public:
  long kind = kOmbrisaJsonNull;
  bool boolean = false;
  std::wstring text;                                             // number text or string
  std::vector<std::pair<std::wstring, FakeJsonNode*>> children;  // keys unused for arrays
  // get_Kind still writes kind but returns fail_kind as its HRESULT, so a test can make the kind
  // query fail.
  HRESULT fail_kind = S_OK;

  // The new node holds one reference, owned by the caller. Passing it to add hands that reference
  // to the parent.
  static FakeJsonNode* make(long kind, std::wstring text = L"") {
    auto* n = new FakeJsonNode;
    n->kind = kind;
    n->text = std::move(text);
    return n;
  }
  // The child is not AddRef'd here: the parent takes over the caller's reference and releases it
  // in its destructor. Returning this lets calls chain, as in make(k)->add(L"a", x)->add(L"b", y).
  FakeJsonNode* add(const std::wstring& key, FakeJsonNode* child) {
    children.push_back({key, child});
    return this;
  }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IOmbrisaJsonValue) return E_NOINTERFACE;
    *ppv = this;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  HRESULT get_Kind(long* out) override {
    *out = kind;
    return fail_kind;
  }
  HRESULT get_Count(long* out) override {
    *out = long(children.size());
    return S_OK;
  }
  // Indexes are 1-based: index 1 is children[0], and 0 or anything past Count gives
  // DISP_E_BADINDEX. The caller frees the key.
  HRESULT get_Key(long index, BSTR* key) override {
    if (index < 1 || size_t(index) > children.size()) return DISP_E_BADINDEX;
    *key = SysAllocString(children[size_t(index) - 1].first.c_str());
    return S_OK;
  }
  // The child is AddRef'd, so the caller releases what it gets while the parent keeps its own
  // reference.
  HRESULT get_Item(long index, IOmbrisaJsonValue** item) override {
    if (index < 1 || size_t(index) > children.size()) return DISP_E_BADINDEX;
    *item = children[size_t(index) - 1].second;
    (*item)->AddRef();
    return S_OK;
  }
  HRESULT get_Boolean(VARIANT_BOOL* out) override {
    *out = boolean ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  // Numbers and strings share text, so get_NumberText and get_String return the same characters
  // whatever kind is set.
  HRESULT get_NumberText(BSTR* out) override {
    *out = SysAllocString(text.c_str());
    return S_OK;
  }
  HRESULT get_String(BSTR* out) override {
    *out = SysAllocString(text.c_str());
    return S_OK;
  }

private:
  // Because the destructor is private, only Release can end a node. Each child is released once,
  // so releasing the root frees a tree built with add.
  ~FakeJsonNode() {
    for (auto& c : children) c.second->Release();
  }
  std::atomic<ULONG> refs_{1};
};

// A forward-only recordset over rows of values, with Fields/Field objects and
// a Bookmark that is the row position.
struct FakeRecordset {
  std::vector<std::wstring> names;
  // rows[r][i] is column i of row r, in the order of names.
  std::vector<std::vector<_variant_t>> rows;
  // position is the current row index. EOF is true once it reaches rows.size(), so an empty rows
  // vector starts at EOF.
  long position = 0;
  // When this is false, the recordset has no Bookmark member, so a name lookup for it fails.
  bool has_bookmark = true;
  int bookmark_puts = 0;

  // The recordset object; the returned reference belongs to the caller.
  // `self` must outlive it.
  FakeObject* make() {
    auto* rs = new FakeObject;
    // Every read of Fields builds a new fields object and hands its only reference to the caller
    // through result.
    rs->add(L"Fields", [this](WORD, DISPPARAMS*, VARIANT* result) {
      result->vt = VT_DISPATCH;
      result->pdispVal = make_fields();
      return S_OK;
    });
    rs->add(L"EOF", [this](WORD, DISPPARAMS*, VARIANT* result) {
      result->vt = VT_BOOL;
      result->boolVal = size_t(position) >= rows.size() ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    });
    // A property access is refused. Nothing stops position from passing the last row; EOF simply
    // stays true.
    rs->add(L"MoveNext", [this](WORD flags, DISPPARAMS*, VARIANT*) {
      if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
      ++position;
      return S_OK;
    });
    if (has_bookmark) {
      rs->add(L"Bookmark", [this](WORD flags, DISPPARAMS* params, VARIANT* result) {
        // A put needs exactly one named argument, DISPID_PROPERTYPUT. The new position comes from
        // the first argument, and bookmark_puts counts the puts that succeed.
        if (flags & DISPATCH_PROPERTYPUT) {
          if (params->cNamedArgs != 1 || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT) return E_INVALIDARG;
          ++bookmark_puts;
          position = long(params->rgvarg[0].llVal);
          return S_OK;
        }
        // Any access other than a put reads the current position.
        result->vt = VT_I4;
        result->llVal = position;
        return S_OK;
      });
    }
    return rs;
  }

private:
  IDispatch* make_fields() {
    auto* fields = new FakeObject;
    // Count is fixed when Fields is read, so later changes to names do not show in a fields object
    // already handed out.
    fields->add_value(L"Count", _variant_t(long(names.size())));
    // Item only by name: the writer's DISPID 0 attempt fails first.
    fields->add(L"Item", [this](WORD, DISPPARAMS* params, VARIANT* result) {
      // The index is 0-based: 0 is names[0] and its column in each row.
      size_t i = size_t(params->rgvarg[0].llVal);
      if (i >= names.size()) return DISP_E_BADINDEX;
      auto* field = new FakeObject;
      field->add_value(L"Name", _variant_t(names[i].c_str()));
      // Value reads the row at position when it is called, not when the field was made, so a field
      // kept across MoveNext sees the new row. position must be below rows.size() whenever Value
      // is read.
      field->add(L"Value", [this, i](WORD, DISPPARAMS*, VARIANT* value) {
        return VariantCopy(value, &rows[size_t(position)][i]);
      });
      result->vt = VT_DISPATCH;
      result->pdispVal = field;
      return S_OK;
    });
    return fields;
  }
};

}  // namespace ombrisa::test
