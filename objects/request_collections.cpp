/*
 * Answers the script members of the Request collections by dispatch id: Item, Count, Key and the
 * For Each walk. A collection item is looked up by position when its argument is not text and
 * converts to a number, and by name otherwise. A query or form item comes back as a value list and
 * a route parameter as joined text. A cookie comes back as a read-cookie object whose sub-keys are
 * parsed once when it is made.
 */
#include "objects/request_collections.h"

#include "kel/asp_interfaces.h"
#include "objects/dispatch_toolkit.h"
#include "objects/request_parsers.h"
#include "objects/text_walker.h"
#include "text/ascii_case.h"
#include "text/text_helpers.h"

namespace ombrisa {

namespace {

// A put or putref without either of these bits is refused by every invoke_member below.
constexpr WORD kRead = DISPATCH_METHOD | DISPATCH_PROPERTYGET;

constexpr DispatchName kCollectionNames[] = {
    {"Item", kCollectionItem}, {"Count", kCollectionCount}, {"Key", kCollectionKey}, {"_NewEnum", DISPID_NEWENUM}};

// Item is 0 so a bare cookie read reaches it as the default member; 2 is left unused.
constexpr DISPID kCookieItem = 0;
constexpr DISPID kCookieHasKeys = 1;
constexpr DISPID kCookieCount = 3;
constexpr DISPID kCookieKey = 4;
constexpr DispatchName kReadCookieNames[] = {{"Item", kCookieItem},
                                             {"HasKeys", kCookieHasKeys},
                                             {"Count", kCookieCount},
                                             {"Key", kCookieKey},
                                             {"_NewEnum", DISPID_NEWENUM}};

// The 1-based element of a list, if the index is inside it.
template <class List>
const typename List::value_type* at_index(const List& list, int64_t index) {
  // Checking index < 1 first keeps the unsigned cast from turning a negative index into a huge
  // one; for a list of 3, index 3 gives element 2, and 0 or 4 give null.
  if (index < 1 || static_cast<uint64_t>(index) > list.size()) return nullptr;
  return &list[static_cast<size_t>(index - 1)];
}

// Key(n): the n-th key (1-based), the empty text outside the list or without n.
HRESULT key_at(const ScriptArgs& args, const std::vector<std::string>& keys, VARIANT* result) {
  // n stays 0 without an argument, which at_index rejects, so Key() reads ""; an argument that
  // does not convert fails with its conversion error.
  int64_t n = 0;
  if (args.given()) {
    HRESULT hr = variant_to_int64(args.raw_last(), n);
    if (FAILED(hr)) return hr;
  }
  const std::string* key = at_index(keys, n);
  return set_bstr(result, key ? *key : std::string());
}

}  // namespace

// Text is always a name, even "2": Item("2") looks up a key named 2 while Item(2) takes the second
// value.
bool index_argument(const VARIANT* argument, int64_t& index) {
  const VARIANT* value = follow_reference(argument);
  if (!value || base_type(value) == VT_BSTR) return false;
  return SUCCEEDED(variant_to_int64(value, index));
}

// ---- RequestCollectionDispatch ---------------------------------------------

RequestCollectionDispatch::RequestCollectionDispatch(QueryCollectionData data, int mode, std::string raw)
    : TableDispatch(kCollectionNames, free_of_run), data_(std::move(data)), mode_(mode), raw_(std::move(raw)) {}

HRESULT RequestCollectionDispatch::invoke_member(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                                 VARIANT* result, EXCEPINFO*, UINT*) {
  // A missing result slot is E_POINTER only after the flags have passed.
  if (!(flags & kRead)) return DISP_E_MEMBERNOTFOUND;
  if (!result) return E_POINTER;
  ScriptArgs args(params);
  switch (id) {
    case kCollectionCount:
      set_i4(result, static_cast<int64_t>(data_.keys.size()));
      return S_OK;
    case kCollectionKey:
      return key_at(args, data_.keys, result);
    case kCollectionItem:
      // Read as a whole value (`Response.Write Request.QueryString`,
      // `If Request.Form <> ""`): the text as received.
      if (!args.given()) return set_bstr(result, raw_);
      return collection_item(data_, mode_, params, result);
    case DISPID_NEWENUM:
      return walk_texts(data_.keys, result);
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
}

HRESULT collection_item(const QueryCollectionData& data, int mode, DISPPARAMS* params, VARIANT* result) {
  ScriptArgs args(params);
  // Without an argument this gives "", unlike the collection object, which answers its raw text
  // before calling here.
  if (!args.given()) return set_bstr(result, "");
  int64_t n = 0;
  if (index_argument(args.raw_last(), n)) return set_bstr(result, collection_value_at(data, n));
  std::string name;
  // An argument that did not qualify as an index is read as text from the last argument, and its
  // conversion failure is returned as is.
  HRESULT hr = variant_to_utf8(args.raw_last(), name);
  if (FAILED(hr)) return hr;
  auto found = data.values.find(name);
  // Joined-text mode tells a missing name (Empty) from a present one; value-list mode gives an
  // empty list for a missing name, which still reads as a value object.
  if (mode == RequestCollectionDispatch::kJoinedText) {
    if (found == data.values.end()) {
      set_empty(result);
      return S_OK;
    }
    return set_bstr(result, join_values(found->second));
  }
  std::vector<std::string> values;
  if (found != data.values.end()) values = found->second;
  // The result carries the new list, which owns its copy of the values.
  set_dispatch(result, new RequestValueDispatch(std::move(values)));
  return S_OK;
}

// ---- RequestValueDispatch --------------------------------------------------

RequestValueDispatch::RequestValueDispatch(std::vector<std::string> values)
    : TableDispatch(kCollectionNames, free_of_run), values_(std::move(values)) {
  refilled();
}

// joined_ is kept only for two or more values: one value is read from values_[0] and none answers
// Empty, so after any change through values() this must run before the list is read again.
void RequestValueDispatch::refilled() {
  if (values_.size() > 1) {
    joined_ = join_values(values_);
  } else {
    joined_.clear();
  }
}

HRESULT RequestValueDispatch::QueryInterface(REFIID riid, void** ppv) {
  // A null ppv goes on to the base lookup, which answers for it.
  if (ppv && riid == IID_ITextValue) {
    AddRef();
    *ppv = static_cast<ITextValue*>(this);
    return S_OK;
  }
  return TableDispatch::QueryInterface(riid, ppv);
}

HRESULT RequestValueDispatch::ReadTextValue(VARIANT* result) {
  // The default member read without a key, as invoke_member answers it;
  // no value (Empty) is left to Invoke.
  if (!result || values_.empty() || FAILED(check_run())) return S_FALSE;
  // An exception or a set_bstr result other than S_OK declines; the result is cleared so no
  // half-made value reaches the caller.
  try {
    if (set_bstr(result, values_.size() == 1 ? values_[0] : joined_) == S_OK) return S_OK;
  } catch (...) {
  }
  VariantClear(result);
  return S_FALSE;
}

HRESULT RequestValueDispatch::invoke_member(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                            EXCEPINFO*, UINT*) {
  if (!(flags & kRead)) return DISP_E_MEMBERNOTFOUND;
  if (!result) return E_POINTER;
  ScriptArgs args(params);
  switch (id) {
    case kCollectionCount:
      set_i4(result, static_cast<int64_t>(values_.size()));
      return S_OK;
    case kCollectionItem: {
      if (!args.given()) {
        if (values_.empty()) {
          set_empty(result);
          return S_OK;
        }
        // A single value is its own join: not kept twice.
        return set_bstr(result, values_.size() == 1 ? values_[0] : joined_);
      }
      int64_t n = 0;
      // Item(n) takes n only as a number: an argument that does not convert fails, and a position
      // outside the list reads Empty.
      HRESULT hr = variant_to_int64(args.raw_last(), n);
      if (FAILED(hr)) return hr;
      const std::string* value = at_index(values_, n);
      if (!value) {
        set_empty(result);
        return S_OK;
      }
      return set_bstr(result, *value);
    }
    case DISPID_NEWENUM:  // For Each v In Request.QueryString("t"): each value
      return walk_texts(values_, result);
    default:  // Key resolves but answers nothing
      return DISP_E_MEMBERNOTFOUND;
  }
}

// ---- RequestCookieCollectionDispatch ---------------------------------------

RequestCookieCollectionDispatch::RequestCookieCollectionDispatch(CookieCollectionData data)
    : TableDispatch(kCollectionNames, free_of_run), data_(std::move(data)) {}

HRESULT RequestCookieCollectionDispatch::invoke_member(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                                       VARIANT* result, EXCEPINFO*, UINT*) {
  if (!(flags & kRead)) return DISP_E_MEMBERNOTFOUND;
  if (!result) return E_POINTER;
  switch (id) {
    case kCollectionCount:
      set_i4(result, static_cast<int64_t>(data_.names.size()));
      return S_OK;
    case kCollectionItem:
      return item(params, result);
    case kCollectionKey:
      return key_at(ScriptArgs(params), data_.names, result);
    case DISPID_NEWENUM:
      return walk_texts(data_.names, result);
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
}

// A text argument selects a cookie object, present or not. A number gives the decoded whole value
// of the n-th cookie as text. Any other argument is taken as a name by its text but answered as
// whole-value text, not as an object.
HRESULT RequestCookieCollectionDispatch::item(DISPPARAMS* params, VARIANT* result) {
  ScriptArgs args(params);
  if (!args.given()) return set_bstr(result, "");
  const VARIANT* argument = follow_reference(args.raw_last());
  const bool as_name = argument && base_type(argument) == VT_BSTR;
  if (!as_name) {
    int64_t n = 0;
    if (argument && SUCCEEDED(variant_to_int64(argument, n))) {
      const std::string* name = at_index(data_.names, n);
      // A listed name without an entry in values reads "".
      auto found = name ? data_.values.find(*name) : data_.values.end();
      return set_bstr(
          result, found != data_.values.end() ? cookie_whole_value(found->second, data_.code_page) : std::string());
    }
  }
  std::string name;
  HRESULT hr = variant_to_utf8(args.raw_last(), name);
  if (FAILED(hr)) return hr;
  auto found = data_.values.find(name);
  // A missing cookie becomes an object over empty text, so Request.Cookies("x")("k") still reads
  // "" instead of failing.
  std::string raw = found == data_.values.end() ? std::string() : found->second;
  if (!as_name) return set_bstr(result, cookie_whole_value(raw, data_.code_page));
  set_dispatch(result, new RequestReadCookieDispatch(std::move(raw), data_.code_page));
  return S_OK;
}

// ---- RequestReadCookieDispatch ---------------------------------------------

RequestReadCookieDispatch::RequestReadCookieDispatch(std::string raw, uint32_t code_page)
    : raw_(std::move(raw)), code_page_(code_page), keys_(cookie_sub_keys(raw_, code_page)) {}

HRESULT RequestReadCookieDispatch::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // Two interface ids reach the same object; each returns this object's IDispatch pointer.
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IReadCookie ||
      riid == IID_IReadCookie_Published) {
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

// A relaxed increment is enough for taking a reference; ordering matters only on the last release.
ULONG RequestReadCookieDispatch::AddRef() {
  return static_cast<ULONG>(refs_.fetch_add(1, std::memory_order_relaxed) + 1);
}

// Deletes on the step from 1 to 0; the private destructor leaves this as the only way the object
// ends.
ULONG RequestReadCookieDispatch::Release() {
  uint64_t before = refs_.fetch_sub(1, std::memory_order_acq_rel);
  if (before == 1) delete this;
  return static_cast<ULONG>(before - 1);
}

HRESULT RequestReadCookieDispatch::GetTypeInfoCount(UINT* pctinfo) { return no_type_info_count(pctinfo); }

HRESULT RequestReadCookieDispatch::GetTypeInfo(UINT iTInfo, LCID, ITypeInfo** ppTInfo) {
  return no_type_info(iTInfo, ppTInfo);
}

HRESULT RequestReadCookieDispatch::GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgDispId) {
  return ids_from_table(kReadCookieNames, rgszNames, cNames, rgDispId);
}

HRESULT RequestReadCookieDispatch::Invoke(DISPID dispIdMember, REFIID, LCID, WORD wFlags, DISPPARAMS* pDispParams,
                                          VARIANT* pVarResult, EXCEPINFO*, UINT*) {
  // Members run inside com_guard; the riid, locale and exception slots are not used.
  return com_guard([&] { return invoke_member(dispIdMember, wFlags, pDispParams, pVarResult); });
}

HRESULT RequestReadCookieDispatch::invoke_member(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) {
  // A put and a missing result slot both answer DISP_E_MEMBERNOTFOUND here, unlike the
  // collections, which give E_POINTER for the latter.
  if (!(flags & kRead) || !result) return DISP_E_MEMBERNOTFOUND;
  ScriptArgs args(params);
  const bool keyed = !keys_.keys.empty();
  switch (id) {
    case kCookieItem:
      // Item() alone is the whole value decoded in code_page_, whether the cookie has keys or not.
      if (!args.given()) return set_bstr(result, cookie_whole_value(raw_, code_page_));
      return sub_key(args.raw_last(), result);
    case kCookieHasKeys:
      set_bool(result, keyed);
      return S_OK;
    case kCookieCount:
      // A cookie without keys is its one value.
      set_i4(result, keyed ? static_cast<int64_t>(keys_.keys.size()) : 1);
      return S_OK;
    case kCookieKey: {
      int64_t n = 0;
      // Without an argument n stays 0 and reads Empty; a cookie without keys answers Empty for
      // every position.
      if (args.given() && FAILED(variant_to_int64(args.raw_last(), n))) return DISP_E_TYPEMISMATCH;
      const std::string* key = keyed ? at_index(keys_.keys, n) : nullptr;
      if (!key) {
        set_empty(result);
        return S_OK;
      }
      return set_bstr(result, *key);
    }
    case DISPID_NEWENUM:
      // A cookie without keys walks nothing, though Count reports 1.
      return walk_texts(keys_.keys, result);
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
}

HRESULT RequestReadCookieDispatch::sub_key(const VARIANT* argument, VARIANT* result) {
  const VARIANT* value = follow_reference(argument);
  // A reference that cannot be followed to a value is a type mismatch.
  if (!value) return DISP_E_TYPEMISMATCH;
  const std::string* key = nullptr;
  if (base_type(value) == VT_BSTR) {
    std::string name;
    HRESULT hr = variant_to_utf8(value, name);
    if (FAILED(hr)) return hr;
    auto found = keys_.values.find(name);
    // A key the cookie lacks, and any key of a cookie without keys, reads "".
    return set_bstr(result, found == keys_.values.end() ? std::string() : found->second.front());
  }
  int64_t n = 0;
  HRESULT hr = variant_to_int64(value, n);
  if (FAILED(hr)) return hr;
  // Without sub-keys, position 1 reads what Item() reads, and any other position reads "".
  if (keys_.keys.empty()) return set_bstr(result, n == 1 ? cookie_whole_value(raw_, code_page_) : std::string());
  key = at_index(keys_.keys, n);
  // The found entry is used unchecked, so every key in keys_.keys needs an entry with at least one
  // value in keys_.values; for keys x and y, Item(2) reads the first value of y and Item(3) reads
  // "".
  return set_bstr(result, key ? keys_.values.find(*key)->second.front() : std::string());
}

}  // namespace ombrisa
