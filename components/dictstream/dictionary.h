// The dictionary component: items under text keys compared with case, kept
// as copies in the order they were first stored. Its entries count against
// the budget of the run that adds them, and a chain of dictionaries held in
// each other is released without a native frame per link (ChainCounted).
#pragma once

#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

#include "components/dictstream/object_base.h"
#include "kel/dictionary_stream.h"
#include "kel/run_memory.h"

namespace dictstream {

class DictionaryObject final : public ComponentObject<IDictionaryObject> {
public:
  DictionaryObject() : ComponentObject(IID_IDictionaryObject) {}

  HRESULT GetCount(LONG* count) override;
  HRESULT GetKeys(VARIANT* keys) override;
  HRESULT GetItems(VARIANT* items) override;
  HRESULT ReadItem(VARIANT* key, VARIANT* value) override;
  HRESULT StoreItem(VARIANT* key, VARIANT* value) override;
  HRESULT AddItem(VARIANT* key, VARIANT* value) override;
  HRESULT RemoveAll() override;
  HRESULT HasItem(VARIANT* key, VARIANT_BOOL* present) override;
  HRESULT Unused11() override { return E_NOTIMPL; }
  HRESULT Unused12() override { return E_NOTIMPL; }
  HRESULT RemoveItem(VARIANT* key) override;

  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 UINT*) override;

private:
  using Key = std::basic_string<wchar_t, std::char_traits<wchar_t>, kel::RunAllocator<wchar_t>>;
  struct Entry {
    Key key;
    _variant_t value;
  };
  struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::wstring_view s) const { return std::hash<std::wstring_view>{}(s); }
  };
  using Order = std::list<Entry, kel::RunAllocator<Entry>>;
  Order::iterator find(std::wstring_view key);
  HRESULT Store(std::wstring_view key, const VARIANT* value, bool only_new);
  HRESULT ListOf(bool keys, VARIANT* out);
  HRESULT InvokeMember(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result);

  Order order_;
  std::unordered_map<Key, Order::iterator, KeyHash, std::equal_to<>,
                     kel::RunAllocator<std::pair<const Key, Order::iterator>>>
      index_;
};

}  // namespace dictstream
