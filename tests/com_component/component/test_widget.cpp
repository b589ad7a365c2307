// A small component library for the class-registry tests. It links no copy of
// the COM layer: SysAllocString and the GUID constants come from the
// executable that loads it.
#include <atomic>
#include <new>
#include <string>

#include "tests/com_component/test_widget.h"

namespace {

// Counts live Widget and WidgetFactory objects. DllCanUnloadNow reports S_OK only when the count
// is back to zero.
std::atomic<int> g_live_objects{0};
// Only its address matters. LibraryToken returns it, so two widgets that give the same token come
// from the same loaded copy of this library.
int g_library_token = 0;

class Widget : public ITestWidget {
public:
  explicit Widget(std::wstring how) : m_how(std::move(how)) { ++g_live_objects; }
  virtual ~Widget() { --g_live_objects; }

  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Only IUnknown and ITestWidget are answered, and both get the same pointer.
    if (riid != IID_IUnknown && riid != IID_ITestWidget) return E_NOINTERFACE;
    *out = static_cast<ITestWidget*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    ULONG n = --m_refs;
    if (n == 0) delete this;
    return n;
  }
  HRESULT Describe(BSTR* out) override {
    if (!out) return E_POINTER;
    *out = SysAllocString(m_how.c_str());
    return S_OK;
  }
  const void* LibraryToken() override { return &g_library_token; }
  HRESULT ContextProperty(wchar_t* name, VARIANT* out) override {
    IGetContextProperties* props = nullptr;
    // The context comes from the loading executable. When there is none, its error is passed back
    // unchanged.
    HRESULT hr = CoGetObjectContext(&IID_IGetContextProperties, reinterpret_cast<void**>(&props));
    if (FAILED(hr)) return hr;
    hr = props->GetProperty(name, out);
    props->Release();
    return hr;
  }
  HRESULT AddAndFormat(VARIANT* left, VARIANT* right, BSTR* out) override {
    VARIANT sum;
    VariantInit(&sum);
    HRESULT hr = VarAdd(left, right, &sum);
    // Formatting runs only if the addition succeeded. sum is cleared on every path because VarAdd
    // may leave an owned value in it.
    if (SUCCEEDED(hr)) hr = VarFormatNumber(&sum, 2, -1, 0, -1, 0, out);
    VariantClear(&sum);
    return hr;
  }

private:
  ULONG m_refs = 1;
  std::wstring m_how;
};

class WidgetFactory : public IClassFactory {
public:
  explicit WidgetFactory(std::wstring how) : m_how(std::move(how)) { ++g_live_objects; }
  virtual ~WidgetFactory() { --g_live_objects; }

  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    *out = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    ULONG n = --m_refs;
    if (n == 0) delete this;
    return n;
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    Widget* widget = new (std::nothrow) Widget(m_how);
    if (!widget) return E_OUTOFMEMORY;
    // The widget starts with one reference and QueryInterface adds the caller's. The Release below
    // then drops the creation reference, so a failed query frees the widget.
    HRESULT hr = widget->QueryInterface(riid, out);
    widget->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

private:
  ULONG m_refs = 1;
  std::wstring m_how;
};

HRESULT hand_out(std::wstring how, const IID* iid, void** out) {
  // Only IClassFactory is handed out. The new factory keeps its initial count of 1 as the caller's
  // reference.
  if (*iid != IID_IClassFactory) return E_NOINTERFACE;
  WidgetFactory* factory = new (std::nothrow) WidgetFactory(std::move(how));
  if (!factory) return E_OUTOFMEMORY;
  *out = static_cast<IClassFactory*>(factory);
  return S_OK;
}

}  // namespace

extern "C" KEL_API HRESULT DllGetClassObject(const CLSID* clsid, const IID* iid, void** out) {
  if (!clsid || !iid || !out) return E_INVALIDARG;
  try {
    if (*clsid == CLSID_TestWidget || *clsid == CLSID_TestZeroWidget) return hand_out(L"clsid", iid, out);
    if (*clsid != CLSID_NULL) return CLASS_E_CLASSNOTAVAILABLE;
    // By name: the slot holds the class name (or null) on entry.
    const wchar_t* name = static_cast<const wchar_t*>(*out);
    if (!name) return hand_out(L"default", iid, out);
    if (std::wstring(name) != L"Widget") return CLASS_E_CLASSNOTAVAILABLE;
    return hand_out(std::wstring(L"name:") + name, iid, out);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

// Unloading is allowed once every factory and object handed out is gone.
extern "C" KEL_API HRESULT DllCanUnloadNow() { return g_live_objects == 0 ? S_OK : S_FALSE; }
