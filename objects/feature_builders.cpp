/*
 * Collects routing rules and session-based access rules from scripts, then hands them back by
 * index. Each builder object has two faces: a builder that scripts call to add rules, and a
 * definition that reads the rules back. Both faces share one reference count. A script call comes
 * through Invoke with a DISPID from a fixed name table. A typed call uses a named method. Either
 * path appends to `rules_` and returns the builder itself, so calls can chain. GetRuleCount and
 * GetRule then copy each stored rule out as fresh BSTRs, and routes also get a SAFEARRAY of method
 * words.
 */
#include "objects/feature_builders.h"

#include "objects/dispatch_toolkit.h"
#include "text/text_helpers.h"

namespace ombrisa {

namespace {

// Indexed by DISPID minus one, so DISPID 1 gives "GET" and 7 gives "OPTIONS". It must stay aligned
// with ids 1 to 7 of kRouterNames.
constexpr const char* kMethodWords[] = {"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS"};

// Item is DISPID 0 and adds a rule with no method words, which is a rule for any method.
constexpr DispatchName kRouterNames[] = {{"Item", 0},  {"GET", 1},    {"POST", 2}, {"PUT", 3},
                                         {"PATCH", 4}, {"DELETE", 5}, {"HEAD", 6}, {"OPTIONS", 7}};
constexpr DispatchName kAuthNames[] = {{"Item", 0}};

// A null BSTR is the empty text. The length comes from SysStringLen, so a NUL inside the text is
// kept.
std::string utf8_of(BSTR text) {
  return text ? wide_to_utf8(std::wstring(text, SysStringLen(text))) : std::string();
}

// A method call and a property read are both accepted as adding a rule. A put or putref makes
// Invoke answer DISP_E_MEMBERNOTFOUND.
bool is_read_or_call(WORD flags) { return (flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) != 0; }

// Answers E_NOTIMPL for every index, where no_type_info would give DISP_E_BADINDEX for an index
// other than 0.
HRESULT builder_type_info(ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  return E_NOTIMPL;
}

// Both faces count on the builder's reference count.
template <typename Builder, typename Definition, typename Self>
HRESULT query_faces(Self* self, REFIID riid, const IID& builder_iid, const IID& definition_iid, void** ppv) {
  if (!ppv) return E_POINTER;
  // IUnknown and IDispatch resolve to the builder face. The definition face is a different pointer
  // into the same object, but the AddRef below counts for both.
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == builder_iid) {
    *ppv = static_cast<Builder*>(self);
  } else if (riid == IID_IOmbrisaApplicationFeature || riid == definition_iid) {
    *ppv = static_cast<Definition*>(self);
  } else {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  self->AddRef();
  return S_OK;
}

}  // namespace

// ---- RouterDispatch --------------------------------------------------------

HRESULT RouterDispatch::QueryInterface(REFIID riid, void** ppv) {
  return query_faces<IOmbrisaRouterBuilder, IOmbrisaRouterDefinition>(this, riid, IID_IOmbrisaRouterBuilder,
                                                                      IID_IOmbrisaRouterDefinition, ppv);
}

ULONG RouterDispatch::AddRef() { return static_cast<ULONG>(++refs_); }

ULONG RouterDispatch::Release() {
  int64_t left = --refs_;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT RouterDispatch::GetTypeInfoCount(UINT* count) { return no_type_info_count(count); }
HRESULT RouterDispatch::GetTypeInfo(UINT, LCID, ITypeInfo** info) { return builder_type_info(info); }

HRESULT RouterDispatch::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  return com_guard([&] { return ids_from_table(kRouterNames, names, count, ids); });
}

void RouterDispatch::add_rule(DISPID id, std::string pattern, std::string target) {
  RouteRule rule{std::move(pattern), {}, std::move(target)};
  // Id 0 leaves `methods` empty, and id 2 stores the single word "POST".
  if (id > 0) rule.methods.emplace_back(kMethodWords[id - 1]);
  rules_.push_back(std::move(rule));
}

HRESULT RouterDispatch::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                               UINT*) {
  return com_guard([&]() -> HRESULT {
    // Only DISPIDs 0 to 7 pass, which keeps `kMethodWords[id - 1]` in add_rule within the array.
    if (id < 0 || id > 7 || !is_read_or_call(flags)) return DISP_E_MEMBERNOTFOUND;
    ScriptArgs args(params);
    if (!args.given()) return DISP_E_BADPARAMCOUNT;
    std::string pattern, target;
    HRESULT hr = variant_to_utf8(args.raw(0), pattern);
    if (FAILED(hr)) return hr;
    // Exactly two arguments are taken. Because the pattern is converted first, a conversion
    // failure of the first argument is reported ahead of a wrong count.
    if (args.count() != 2) return DISP_E_BADPARAMCOUNT;
    hr = variant_to_utf8(args.raw(1), target);
    if (FAILED(hr)) return hr;
    add_rule(id, std::move(pattern), std::move(target));
    // The result takes a new reference on the builder, so a script can chain
    // `.GET(...).POST(...)`.
    if (result) {
      AddRef();
      set_dispatch(result, static_cast<IOmbrisaRouterBuilder*>(this));
    }
    return S_OK;
  });
}

HRESULT RouterDispatch::add_typed(DISPID id, BSTR pattern, BSTR target, IOmbrisaRouterBuilder** self) {
  return com_guard([&]() -> HRESULT {
    // Both texts are converted before the out pointer is checked. A null `self` returns E_POINTER
    // and adds no rule.
    std::string p = utf8_of(pattern), t = utf8_of(target);
    if (!self) return E_POINTER;
    add_rule(id, std::move(p), std::move(t));
    AddRef();
    *self = this;
    return S_OK;
  });
}

HRESULT RouterDispatch::Item(BSTR p, BSTR t, IOmbrisaRouterBuilder** s) { return add_typed(0, p, t, s); }
HRESULT RouterDispatch::GET(BSTR p, BSTR t, IOmbrisaRouterBuilder** s) { return add_typed(1, p, t, s); }
HRESULT RouterDispatch::POST(BSTR p, BSTR t, IOmbrisaRouterBuilder** s) { return add_typed(2, p, t, s); }
HRESULT RouterDispatch::PUT(BSTR p, BSTR t, IOmbrisaRouterBuilder** s) { return add_typed(3, p, t, s); }
HRESULT RouterDispatch::PATCH(BSTR p, BSTR t, IOmbrisaRouterBuilder** s) { return add_typed(4, p, t, s); }
HRESULT RouterDispatch::DELETE(BSTR p, BSTR t, IOmbrisaRouterBuilder** s) { return add_typed(5, p, t, s); }
HRESULT RouterDispatch::HEAD(BSTR p, BSTR t, IOmbrisaRouterBuilder** s) { return add_typed(6, p, t, s); }
HRESULT RouterDispatch::OPTIONS(BSTR p, BSTR t, IOmbrisaRouterBuilder** s) { return add_typed(7, p, t, s); }

HRESULT RouterDispatch::GetRuleCount(LONG* count) {
  if (!count) return E_POINTER;
  *count = static_cast<LONG>(rules_.size());
  return S_OK;
}

HRESULT RouterDispatch::GetRule(LONG index, BSTR* pattern, SAFEARRAY** methods, BSTR* target) {
  if (!pattern || !methods || !target) return E_POINTER;
  *pattern = nullptr;
  *methods = nullptr;
  *target = nullptr;
  // The out pointers were already cleared, so a bad index leaves all three null. The range is
  // checked before anything is allocated.
  if (index < 0 || static_cast<size_t>(index) >= rules_.size()) return E_INVALIDARG;
  return com_guard([&]() -> HRESULT {
    const RouteRule& rule = rules_[static_cast<size_t>(index)];
    BSTR p = bstr_from_utf8(rule.pattern);
    BSTR t = bstr_from_utf8(rule.target);
    // A rule from Item gets a zero-length vector, and the data access below is skipped for it.
    SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<unsigned long>(rule.methods.size()));
    bool ok = p && t && array;
    BSTR* data = nullptr;
    if (ok && !rule.methods.empty()) {
      ok = SUCCEEDED(SafeArrayAccessData(array, reinterpret_cast<void**>(&data)));
      // Each method word is stored in the array as it is made. If one fails, destroying the array
      // below frees the words already stored.
      for (size_t i = 0; ok && i < rule.methods.size(); ++i) ok = (data[i] = bstr_from_utf8(rule.methods[i]));
      if (data) SafeArrayUnaccessData(array);
    }
    // All or nothing: the caller receives all three outputs or none of them.
    if (!ok) {
      SysFreeString(p);
      SysFreeString(t);
      if (array) SafeArrayDestroy(array);
      return E_OUTOFMEMORY;
    }
    *pattern = p;
    *methods = array;
    *target = t;
    return S_OK;
  });
}

// ---- AuthBySessionDispatch -------------------------------------------------

HRESULT AuthBySessionDispatch::QueryInterface(REFIID riid, void** ppv) {
  return query_faces<IOmbrisaAuthBySessionBuilder, IOmbrisaAuthBySessionDefinition>(
      this, riid, IID_IOmbrisaAuthBySessionBuilder, IID_IOmbrisaAuthBySessionDefinition, ppv);
}

ULONG AuthBySessionDispatch::AddRef() { return static_cast<ULONG>(++refs_); }

ULONG AuthBySessionDispatch::Release() {
  int64_t left = --refs_;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT AuthBySessionDispatch::GetTypeInfoCount(UINT* count) { return no_type_info_count(count); }
HRESULT AuthBySessionDispatch::GetTypeInfo(UINT, LCID, ITypeInfo** info) { return builder_type_info(info); }

HRESULT AuthBySessionDispatch::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  return com_guard([&] { return ids_from_table(kAuthNames, names, count, ids); });
}

HRESULT AuthBySessionDispatch::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                      EXCEPINFO*, UINT*) {
  return com_guard([&]() -> HRESULT {
    if (id != 0 || !is_read_or_call(flags)) return DISP_E_MEMBERNOTFOUND;
    ScriptArgs args(params);
    // Exactly three arguments are taken, in script order: pattern, session key, redirect. `raw(i)`
    // undoes the reversed DISPPARAMS order.
    if (args.count() != 3) return DISP_E_BADPARAMCOUNT;
    AuthRule rule;
    std::string* fields[] = {&rule.pattern, &rule.session_key, &rule.redirect};
    for (UINT i = 0; i < 3; ++i) {
      HRESULT hr = variant_to_utf8(args.raw(i), *fields[i]);
      if (FAILED(hr)) return hr;
    }
    rules_.push_back(std::move(rule));
    if (result) {
      AddRef();
      set_dispatch(result, static_cast<IOmbrisaAuthBySessionBuilder*>(this));
    }
    return S_OK;
  });
}

HRESULT AuthBySessionDispatch::Item(BSTR pattern, BSTR session_key, BSTR redirect,
                                    IOmbrisaAuthBySessionBuilder** self) {
  return com_guard([&]() -> HRESULT {
    // The three texts fill the rule in the same order as in Invoke. They are converted before the
    // null check, so a null `self` adds nothing.
    AuthRule rule{utf8_of(pattern), utf8_of(session_key), utf8_of(redirect)};
    if (!self) return E_POINTER;
    rules_.push_back(std::move(rule));
    AddRef();
    *self = this;
    return S_OK;
  });
}

HRESULT AuthBySessionDispatch::GetRuleCount(LONG* count) {
  if (!count) return E_POINTER;
  *count = static_cast<LONG>(rules_.size());
  return S_OK;
}

HRESULT AuthBySessionDispatch::GetRule(LONG index, BSTR* pattern, BSTR* session_key, BSTR* redirect) {
  if (!pattern || !session_key || !redirect) return E_POINTER;
  *pattern = *session_key = *redirect = nullptr;
  if (index < 0 || static_cast<size_t>(index) >= rules_.size()) return E_INVALIDARG;
  const AuthRule& rule = rules_[static_cast<size_t>(index)];
  // If any allocation fails, the strings already made are freed. SysFreeString does nothing for a
  // null string, so all three can be freed unconditionally.
  BSTR p = bstr_from_utf8(rule.pattern), k = bstr_from_utf8(rule.session_key), r = bstr_from_utf8(rule.redirect);
  if (!p || !k || !r) {
    SysFreeString(p);
    SysFreeString(k);
    SysFreeString(r);
    return E_OUTOFMEMORY;
  }
  *pattern = p;
  *session_key = k;
  *redirect = r;
  return S_OK;
}

}  // namespace ombrisa
