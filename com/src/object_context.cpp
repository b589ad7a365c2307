// Per-thread object contexts: CoInitializeEx, CoUninitialize, CoGetObjectContext.
#include "com/src/object_context.h"

#include <algorithm>
#include <cwchar>
#include <new>

#include "com/src/gap_report.h"
#include "com/src/thread_state.h"

namespace kel {

ComThreadState& thread_state() {
  static thread_local ComThreadState state;
  return state;
}

}  // namespace kel

CoContext::~CoContext() = default;

// Components reach the context only through CoGetObjectContext.
HRESULT CoContext::QueryInterface(REFIID, void**) { return E_NOTIMPL; }

ULONG CoContext::AddRef() { return ++m_refs; }

ULONG CoContext::Release() {
  ULONG n = --m_refs;
  if (n == 0) retire();
  return n;
}

HRESULT CoContext::Count(long*) {
  kel::gap_report("Count", 506, L"");
  return E_NOTIMPL;
}

HRESULT CoContext::EnumNames(IEnumNames**) {
  kel::gap_report("EnumNames", 517, L"");
  return E_NOTIMPL;
}

namespace {

// The context a thread let go of last, kept for its next CoInitializeEx.
struct SpareContext {
  CoContext* context = nullptr;
  bool closed = false;  // the thread is ending: free, do not keep
  ~SpareContext() {
    closed = true;
    delete context;
    context = nullptr;
  }
};

thread_local SpareContext t_spare;

}  // namespace

CoContext* CoContext::make_for_thread() {
  if (CoContext* kept = t_spare.context) {
    t_spare.context = nullptr;
    return kept;
  }
  return new (std::nothrow) CoContext();
}

void CoContext::retire() {
  // The same values go in the same order as when the object is freed; each
  // leaves its entry first, as its release may run code.
  for (size_t i = 0; i < m_properties.size(); ++i) {
    Property& p = m_properties[i];
    if (!p.present) continue;
    p.present = false;
    _variant_t old(std::move(p.value));
  }
  // Names a component set beyond a run's few are not worth keeping.
  if (m_properties.size() > kPropertiesAtOnce) m_properties.clear();
  if (t_spare.context || t_spare.closed) {
    delete this;
    return;
  }
  m_refs = 1;
  t_spare.context = this;
}

CoContext::Property* CoContext::entry_of(std::wstring_view name) {
  // A few names, nearly all of different lengths: the length decides most.
  for (Property& p : m_properties)
    if (p.name.size() == name.size() && std::wmemcmp(p.name.data(), name.data(), name.size()) == 0) return &p;
  return nullptr;
}

HRESULT CoContext::GetProperty(wchar_t* name, VARIANT* out) {
  if (!name || !out) return E_INVALIDARG;
  Property* p = entry_of(name);
  if (!p || !p->present) return E_FAIL;
  return VariantCopy(out, &p->value);
}

HRESULT CoContext::SetProperty(wchar_t* name, VARIANT value) {
  if (!name) return E_INVALIDARG;
  try {
    // The caller keeps its own value; the bag holds a copy, stored even when
    // the copy is partial (the error is returned all the same).
    _variant_t copy;
    HRESULT hr = VariantCopy(&copy, &value);
    const std::wstring_view key(name);
    if (Property* p = entry_of(key)) {
      // The replaced value is released last, once the bag is consistent: its
      // release may run code that reads the context.
      _variant_t old(std::move(p->value));
      p->value = std::move(copy);
      p->present = true;
      return hr;
    }
    // Room for a run's objects at once.
    if (m_properties.empty()) m_properties.reserve(kPropertiesAtOnce);
    auto at = std::lower_bound(m_properties.begin(), m_properties.end(), key,
                               [](const Property& p, std::wstring_view n) { return std::wstring_view(p.name) < n; });
    m_properties.insert(at, Property{std::wstring(key), std::move(copy), true});
    return hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CoContext::RemoveProperty(wchar_t* name) {
  if (!name) return E_INVALIDARG;
  Property* p = entry_of(name);
  if (!p || !p->present) return E_FAIL;
  // Released after the entry is marked gone, as above.
  p->present = false;
  _variant_t old(std::move(p->value));
  return S_OK;
}

HRESULT CoContext::ExchangeProperty(const wchar_t* name, VARIANT* value, BOOL* held) {
  if (!name || !value || !held) return E_INVALIDARG;
  try {
    const std::wstring_view key(name);
    Property* p = entry_of(key);
    if (!p) {
      if (m_properties.empty()) m_properties.reserve(kPropertiesAtOnce);
      auto at = std::lower_bound(
          m_properties.begin(), m_properties.end(), key,
          [](const Property& e, std::wstring_view n) { return std::wstring_view(e.name) < n; });
      p = &*m_properties.insert(at, Property{std::wstring(key), _variant_t(), false});
    }
    *held = p->present ? TRUE : FALSE;
    // An absent name's entry holds VT_EMPTY: the swap hands that back.
    VARIANT& kept = p->value;
    VARIANT given = *value;
    *value = kept;
    kept = given;
    p->present = true;
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CoContext::TakeProperty(const wchar_t* name, VARIANT* value) {
  if (!name || !value) return E_INVALIDARG;
  VariantInit(value);
  Property* p = entry_of(name);
  if (!p || !p->present) return S_FALSE;
  p->present = false;
  VARIANT& kept = p->value;
  *value = kept;
  VariantInit(&kept);
  return S_OK;
}

extern "C" {

HRESULT CoInitializeEx(void*, DWORD) {
  kel::ComThreadState& state = kel::thread_state();
  // No nesting count: one CoUninitialize ends the context however many calls came before.
  if (state.context) return S_FALSE;
  CoContext* context = CoContext::make_for_thread();
  if (!context) return E_OUTOFMEMORY;
  state.context = context;
  return S_OK;
}

void CoUninitialize() {
  kel::ComThreadState& state = kel::thread_state();
  if (CoContext* context = state.context) {
    state.context = nullptr;
    context->Release();
  }
  if (IErrorInfo* error = state.error_info) {
    state.error_info = nullptr;
    error->Release();
  }
}

HRESULT CoGetObjectContext(const IID* iid, void** out) {
  if (!iid || !out) return E_INVALIDARG;
  CoContext* context = kel::thread_state().context;
  if (!context) return E_FAIL;
  if (*iid == IID_IContextExchange) {
    context->AddRef();
    *out = static_cast<IContextExchange*>(context);
    return S_OK;
  }
  if (*iid != IID_IContextProperties && *iid != IID_IGetContextProperties) return E_NOINTERFACE;
  // The same pointer for both interfaces: the primary table serves both.
  context->AddRef();
  *out = static_cast<IContextProperties*>(context);
  return S_OK;
}

}  // extern "C"
