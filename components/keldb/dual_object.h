// The shape every scriptable KELDB object shares: the class's own interface
// first (IUnknown, its members, the destructor pair, the IDispatch members),
// and a plain IDispatch second whose every slot reaches the same object. A
// VT_DISPATCH handed out always holds the second pointer.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>

#include "components/keldb/errors.h"
#include "components/keldb/values.h"
#include "kel.h"
#include "kel/com_guard.h"
#include "kel/keldb.h"
#include "kel/late_binding.h"
#include "kel/live_count.h"
#include "kel/run_memory.h"
#include "kel/unknown_impl.h"

namespace keldb {

extern kel::LiveCount g_live_objects;
extern std::atomic<int64_t> g_server_locks;

using kel::MemberName;

// One Invoke call: arguments in script order and the shared checks.
class Call {
public:
  Call(WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep, const wchar_t* source)
      : flags_(flags), params_(params), result_(result), excep_(excep), source_(source) {}

  unsigned count() const { return params_ ? params_->cArgs : 0; }
  // Script argument i (0 is the first).
  VARIANT* arg(unsigned i) const { return kel::script_arg(params_, i); }
  VARIANT* result() const { return result_; }
  EXCEPINFO* excep() const { return excep_; }
  DISPPARAMS* params() const { return params_; }
  WORD flags() const { return flags_; }
  bool has(WORD bit) const { return (flags_ & bit) != 0; }

  // A read-only property: S_OK when the call may read it.
  HRESULT check_get() const {
    if (count() != 0) return DISP_E_BADPARAMCOUNT;
    if (!has(DISPATCH_PROPERTYGET) || !result_) return E_INVALIDARG;
    return S_OK;
  }
  // A property write: exactly one argument, named DISPID_PROPERTYPUT.
  HRESULT check_put() const {
    if (!kel::is_put(flags_)) return DISP_E_MEMBERNOTFOUND;
    if (count() != 1 || params_->cNamedArgs != 1 || !params_->rgdispidNamedArgs ||
        params_->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
      return DISP_E_BADPARAMCOUNT;
    return S_OK;
  }
  // A method without arguments.
  HRESULT check_plain_method() const {
    if (!has(DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
    if (count() != 0) return DISP_E_BADPARAMCOUNT;
    return S_OK;
  }
  // A failing member becomes DISP_E_EXCEPTION described by the last error.
  // An Overflow is described the same way but returned as itself: the
  // engine tells its callee's errors by Invoke's result, and reads this one
  // as its own error 6 "Overflow".
  HRESULT member(HRESULT hr) const {
    if (SUCCEEDED(hr)) return S_OK;
    fill_excepinfo(excep_, hr, source_);
    return hr == KELDB_E_OVERFLOW ? hr : DISP_E_EXCEPTION;
  }
  // A number property kept and read back: a read gives VT_I4, a write
  // takes any value that converts to a whole number.
  HRESULT kept_number(int64_t& slot) const {
    if (has(DISPATCH_PROPERTYGET)) {
      HRESULT hr = check_get();
      if (FAILED(hr)) return hr;
      set_i4(result_, slot);
      return S_OK;
    }
    HRESULT hr = check_put();
    if (FAILED(hr)) return hr;
    int64_t value = 0;
    if (FAILED(variant_to_int64(arg(0), &value))) return DISP_E_TYPEMISMATCH;
    slot = value;
    return S_OK;
  }
  // The text argument of a text property write.
  HRESULT text_arg(BSTR* out) const {
    const VARIANT* v = nullptr;
    HRESULT hr = follow_references(arg(0), &v);
    if (FAILED(hr)) return hr;
    if (v->vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
    *out = v->bstrVal;
    return S_OK;
  }

private:
  WORD flags_;
  DISPPARAMS* params_;
  VARIANT* result_;
  EXCEPINFO* excep_;
  const wchar_t* source_;
};

HRESULT find_member_ids(const MemberName* names, size_t count, LPOLESTR* rgszNames, UINT cNames, DISPID* ids);

// Each object counts its own bytes against the budget of the run that makes
// it (kel::RunCounted), as the rows it reads do.
template <class Custom, class Dispatch = IDispatch>
class DualObject : public kel::DualUnknown<Custom, E_INVALIDARG, Dispatch>, public kel::RunCounted {
public:
  DualObject(const IID& own_iid, const wchar_t* source, const MemberName* names, size_t name_count)
      : kel::DualUnknown<Custom, E_INVALIDARG, Dispatch>(own_iid),
        source_(source),
        names_(names),
        name_count_(name_count),
        live_slot_(g_live_objects.add()) {}

  // Every class here names its members from one constant table.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv && riid == IID_IFixedMemberIds) {
      *ppv = this->dispatch();
      this->AddRef();
      return S_OK;
    }
    return kel::DualUnknown<Custom, E_INVALIDARG, Dispatch>::QueryInterface(riid, ppv);
  }
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (!count) return E_INVALIDARG;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* ids) override {
    if (!ids || !rgszNames || riid != IID_NULL) return E_INVALIDARG;
    return find_member_ids(names_, name_count_, rgszNames, cNames, ids);
  }
  HRESULT Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                 UINT*) override {
    clear_last_error();
    if (riid != IID_NULL) return E_INVALIDARG;
    Call call(flags, params, result, excep, source_);
    if (call.count() && !params->rgvarg) return E_INVALIDARG;
    // Parameters bound and cells read never depend on the calling page's
    // locale: the database sees the server's own forms.
    const kel::ServerLocaleScope server_forms;
    return com_guard([&] { return invoke_member(id, call); });
  }

protected:
  ~DualObject() override { g_live_objects.remove(live_slot_); }
  virtual HRESULT invoke_member(DISPID id, Call& call) = 0;
  const wchar_t* source() const { return source_; }

private:
  const wchar_t* source_;
  const MemberName* names_;
  size_t name_count_;
  unsigned char live_slot_;
};

// Puts a borrowed IDispatch (null: Nothing) into a result, with a reference
// of the result's own.
inline void set_dispatch_ref(VARIANT* v, IDispatch* object) {
  empty_variant(v);
  v->vt = VT_DISPATCH;
  v->pdispVal = object;
  if (object) object->AddRef();
}

// Puts an object's IDispatch into a result and hands over the reference.
template <class T>
void set_dispatch(VARIANT* v, T* object) {
  empty_variant(v);
  v->vt = VT_DISPATCH;
  v->pdispVal = object->dispatch();
}

}  // namespace keldb
