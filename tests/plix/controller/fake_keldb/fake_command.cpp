// A stand-in for the database library's Command: records the setters it is
// given, in order, and hands the record out through its IDispatch (DISPID 0).
// A connection text "refuse" makes put_ActiveConnection fail.
#include <atomic>
#include <string>

#include "kel.h"
#include "kel/keldb.h"

namespace {

// Count of FakeCommand objects now alive. The constructor raises it and the destructor lowers it,
// so DllCanUnloadNow gives S_OK only once every command made through the factory has been
// released.
std::atomic<int> g_live{0};

class FakeCommand final : public IKELDBCommand {
  // The command's second face, held by value inside it. It forwards QueryInterface, AddRef and
  // Release to the owner, so both faces share one reference count, and the last Release through
  // either face deletes the owner together with this object.
  class Dispatch final : public IDispatch {
  public:
    explicit Dispatch(FakeCommand* owner) : owner_(owner) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return owner_->QueryInterface(riid, ppv); }
    ULONG AddRef() override { return owner_->AddRef(); }
    ULONG Release() override { return owner_->Release(); }
    HRESULT GetTypeInfoCount(UINT* n) override {
      *n = 0;
      return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // Every name maps to DISPID 0, so whatever property name a caller looks up, it reads the same
    // log.
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID* ids) override {
      ids[0] = 0;
      return S_OK;
    }
    // Ignores the DISPID, flags and arguments. When there is a result slot it returns a fresh BSTR
    // copy of the log, which the caller owns and must free. A null result slot is accepted and
    // does nothing.
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override {
      if (!result) return S_OK;
      VariantInit(result);
      result->vt = VT_BSTR;
      result->bstrVal = SysAllocString(owner_->log_.c_str());
      return S_OK;
    }

  private:
    FakeCommand* owner_;
  };

public:
  FakeCommand() : dispatch_(this) { ++g_live; }
  ~FakeCommand() override { --g_live; }

  // IUnknown and IKELDBCommand give the same pointer. IDispatch gives the embedded Dispatch, whose
  // QueryInterface comes back here, so both faces lead to one object with one count.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IKELDBCommand)
      *ppv = static_cast<IKELDBCommand*>(this);
    else if (riid == IID_IDispatch)
      *ppv = static_cast<IDispatch*>(&dispatch_);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs_); }
  // The remaining count is kept in a local before any delete, so no member is read after the
  // object is gone.
  ULONG Release() override {
    long left = --refs_;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  HRESULT get_ActiveConnection(IKELDBConnection**) override { return E_NOTIMPL; }
  HRESULT putref_ActiveConnection(IKELDBConnection*) override { return note(L"putref_ActiveConnection"); }
  // Only a BSTR equal to "refuse" fails, and it fails before logging, so a refused connection
  // leaves no entry. Any other value logs its VARTYPE number; an empty VARIANT logs
  // "ActiveConnection(0)".
  HRESULT put_ActiveConnection(VARIANT connection) override {
    if (connection.vt == VT_BSTR && connection.bstrVal && std::wstring(connection.bstrVal) == L"refuse")
      return E_INVALIDARG;
    return note(L"ActiveConnection(" + std::to_wstring(connection.vt) + L")");
  }
  HRESULT get_CommandText(BSTR*) override { return E_NOTIMPL; }
  HRESULT put_CommandText(BSTR text) override {
    // A null BSTR is logged as empty text, "CommandText()".
    return note(L"CommandText(" + std::wstring(text ? text : L"") + L")");
  }
  HRESULT get_CommandType(int64_t*) override { return E_NOTIMPL; }
  HRESULT put_CommandType(int64_t type) override { return note(L"CommandType(" + std::to_wstring(type) + L")"); }
  HRESULT CreateParameter(BSTR, int64_t, int64_t, int64_t, VARIANT, IKELDBParameter**) override { return E_NOTIMPL; }
  HRESULT get_Parameters(IKELDBParameters**) override { return E_NOTIMPL; }
  HRESULT Execute(VARIANT*, VARIANT*, int64_t, IKELDBRecordset**) override { return E_NOTIMPL; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

private:
  // Appends one call to the log, separated by a space. For example, put_CommandType(-1) then
  // put_CommandText("a") leave "CommandType(-1) CommandText(a)". It always succeeds.
  HRESULT note(const std::wstring& call) {
    log_ += (log_.empty() ? L"" : L" ") + call;
    return S_OK;
  }
  // Starts at 1 for the creator's reference. CreateInstance drops that reference after
  // QueryInterface has taken its own.
  std::atomic<long> refs_{1};
  std::wstring log_;
  Dispatch dispatch_;
};

// A single factory in static storage. AddRef and Release return fixed numbers and never delete it.
class Factory final : public IClassFactory {
public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    *ppv = this;
    return S_OK;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  // The outer unknown is ignored. If QueryInterface fails, Release takes the count from 1 to 0 and
  // the new command is deleted. On success the caller holds the only reference.
  HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
    auto* command = new FakeCommand();
    HRESULT hr = command->QueryInterface(riid, ppv);
    command->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

Factory g_factory;

}  // namespace

// The CLSID is not checked, so any class id gets the same factory.
extern "C" KEL_API HRESULT DllGetClassObject(const CLSID*, const IID* riid, void** ppv) {
  return g_factory.QueryInterface(*riid, ppv);
}

// S_OK once every command made is gone.
extern "C" KEL_API HRESULT DllCanUnloadNow() { return g_live.load() == 0 ? S_OK : S_FALSE; }
