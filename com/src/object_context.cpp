// Per-thread object contexts: CoInitializeEx, CoUninitialize, CoGetObjectContext.
#include "com/src/object_context.h"

#include <algorithm>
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
  if (n == 0) delete this;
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

// The first entry whose name is not less than the given one.
std::vector<CoContext::Property>::iterator CoContext::slot_of(std::wstring_view name) {
  return std::lower_bound(m_properties.begin(), m_properties.end(), name,
                          [](const Property& p, std::wstring_view n) { return std::wstring_view(p.name) < n; });
}

HRESULT CoContext::GetProperty(wchar_t* name, VARIANT* out) {
  if (!name || !out) return E_INVALIDARG;
  const std::wstring_view key(name);
  auto it = slot_of(key);
  if (it == m_properties.end() || it->name != key) return E_FAIL;
  return VariantCopy(out, &it->value);
}

HRESULT CoContext::SetProperty(wchar_t* name, VARIANT value) {
  if (!name) return E_INVALIDARG;
  try {
    // The caller keeps its own value; the bag holds a copy, stored even when
    // the copy is partial (the error is returned all the same).
    _variant_t copy;
    HRESULT hr = VariantCopy(&copy, &value);
    const std::wstring_view key(name);
    auto it = slot_of(key);
    if (it != m_properties.end() && it->name == key) {
      // The replaced value is released last, once the bag is consistent: its
      // release may run code that reads the context.
      _variant_t old(std::move(it->value));
      it->value = std::move(copy);
      return hr;
    }
    if (m_properties.empty()) {
      // Room for a run's objects at once (the insert point moves with it).
      m_properties.reserve(kPropertiesAtOnce);
      it = m_properties.begin();
    }
    m_properties.insert(it, Property{std::wstring(key), std::move(copy)});
    return hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CoContext::RemoveProperty(wchar_t* name) {
  if (!name) return E_INVALIDARG;
  const std::wstring_view key(name);
  auto it = slot_of(key);
  if (it == m_properties.end() || it->name != key) return E_FAIL;
  // Released after the entry is gone, as above.
  _variant_t old(std::move(it->value));
  m_properties.erase(it);
  return S_OK;
}

extern "C" {

HRESULT CoInitializeEx(void*, DWORD) {
  kel::ComThreadState& state = kel::thread_state();
  // No nesting count: one CoUninitialize ends the context however many calls came before.
  if (state.context) return S_FALSE;
  CoContext* context = new (std::nothrow) CoContext();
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
  if (*iid != IID_IContextProperties && *iid != IID_IGetContextProperties) return E_NOINTERFACE;
  // The same pointer for both interfaces: the primary table serves both.
  context->AddRef();
  *out = static_cast<IContextProperties*>(context);
  return S_OK;
}

}  // extern "C"
