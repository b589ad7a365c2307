// The classic collection interfaces over the request's collection objects, so
// that components can read them: IRequestDictionary over a collection and
// IStringList over the value list of one item. Through their IDispatch side
// scripts use the wrapped object unchanged.
#pragma once

#include <atomic>

#include "kel.h"
#include "kel/asp_interfaces.h"

namespace ombrisa {

// IUnknown and IDispatch of both adapters: a counted reference to the wrapped
// object, to which GetIDsOfNames and Invoke are forwarded (no EXCEPINFO).
template <class Interface>
class ForwardingAdapter : public Interface {
public:
  ULONG AddRef() override { return static_cast<ULONG>(refs_.fetch_add(1, std::memory_order_relaxed) + 1); }
  ULONG Release() override {
    uint64_t before = refs_.fetch_sub(1, std::memory_order_acq_rel);
    if (before == 1) delete this;
    return static_cast<ULONG>(before - 1);
  }
  HRESULT GetTypeInfoCount(UINT* pctinfo) override;
  HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
  HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                 VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

  virtual ~ForwardingAdapter() {
    if (wrapped_) wrapped_->Release();
  }

  IDispatch* wrapped() const { return wrapped_; }
  // Whether the caller's reference is the only one.
  bool sole_reference() const noexcept { return refs_.load(std::memory_order_acquire) == 1; }

protected:
  // Takes its own reference on `wrapped`.
  explicit ForwardingAdapter(IDispatch* wrapped) : wrapped_(wrapped) {
    if (wrapped_) wrapped_->AddRef();
  }
  HRESULT query(REFIID riid, void** ppv, const GUID& own, const GUID* published);
  // Reads a member looked up by name as a property and stores the low 32
  // bits of its value as a number.
  HRESULT count_by_dispid(DISPID id, int32_t* count);
  HRESULT id_of(const wchar_t* name, DISPID* id);
  // Invokes `id` with a copy of `argument` as the only argument.
  HRESULT invoke_with(DISPID id, WORD flags, const VARIANT& argument, VARIANT* result);
  // The wrapped object's walker (its DISPID_NEWENUM), for get__NewEnum.
  HRESULT enumerator_of(IUnknown** enumerator);

  IDispatch* wrapped_;

private:
  std::atomic<uint64_t> refs_{1};
};

class AspRequestDictionaryAdapter final : public ForwardingAdapter<IRequestDictionary> {
public:
  explicit AspRequestDictionaryAdapter(IDispatch* collection) : ForwardingAdapter(collection) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  HRESULT get_Item(VARIANT key, VARIANT* value) override;
  HRESULT get__NewEnum(IUnknown** enumerator) override;
  HRESULT get_Count(int32_t* count) override;
  HRESULT get_Key(VARIANT index, VARIANT* key) override;
};

class AspStringListAdapter final : public ForwardingAdapter<IStringList> {
public:
  explicit AspStringListAdapter(IDispatch* values) : ForwardingAdapter(values) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  HRESULT get_Item(VARIANT index, VARIANT* value) override;
  HRESULT get_Count(int32_t* count) override;
  HRESULT get__NewEnum(IUnknown** enumerator) override;
};

// A new adapter (one reference, owned by the caller) that AddRefs the
// collection; null for a null collection.
AspRequestDictionaryAdapter* make_request_dictionary_adapter(IDispatch* collection);

}  // namespace ombrisa
