#include "objects/run_forwarder.h"

#include <atomic>
#include <new>

#include "objects/collection_adapters.h"
#include "objects/composite_dispatch.h"
#include "objects/response_cookies_dispatch.h"
#include "objects/response_dispatch.h"
#include "objects/response_headers_dispatch.h"
#include "objects/type_cast.h"
#include "kel/com_guard.h"

namespace ombrisa {

namespace {

// Whether an object is run-bound, and the intrinsic object it is when its
// Invoke may be passed by (the pointer is that object's IDispatch itself).
struct BoundTarget {
  bool bound = false;
  CompositeDispatch* composite = nullptr;
  ResponseDispatch* response = nullptr;
};

BoundTarget bound_target(IDispatch* object) {
  BoundTarget target;
  if (!object) return target;
  if (CompositeDispatch* composite = composite_of(object)) {
    target.bound = composite->run_bound();
    if (static_cast<IDispatch*>(composite) == object) target.composite = composite;
    return target;
  }
  // The collection interfaces over a kept collection reach it as it is rebound.
  if (auto* adapter = known_cast<AspRequestDictionaryAdapter>(object)) {
    target.bound = is_run_bound(adapter->wrapped());
    return target;
  }
  if (auto* adapter = known_cast<AspStringListAdapter>(object)) {
    target.bound = is_run_bound(adapter->wrapped());
    return target;
  }
  if (ResponseDispatch* response = known_cast<ResponseDispatch>(object)) {
    target.bound = true;
    if (static_cast<IDispatch*>(response) == object) target.response = response;
    return target;
  }
  target.bound = known_cast<ResponseHeadersDispatch>(object) || known_cast<ResponseCookiesDispatch>(object);
  return target;
}

class RunForwarder final : public ITextMember, public ITextPieces {
public:
  RunForwarder(IDispatch* target, const BoundTarget& known, const std::weak_ptr<int>& token, RunScope* scope)
      : target_(target), composite_(known.composite), response_(known.response), scope_(scope) {
    target_->AddRef();
    binding_.bind(token);
  }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
      AddRef();
      *ppv = static_cast<IDispatch*>(this);
      return S_OK;
    }
    // One forwarder class stands for objects of every kind: ids kept for
    // this class would be kept for all of them.
    if (riid == IID_IFixedMemberIds) return E_NOINTERFACE;
    // Answered for every kind, bound or not, as a caller keeps the answer
    // for the class: the call itself declines for all but a server's text
    // member in a usable run.
    if (riid == IID_ITextMember) {
      AddRef();
      *ppv = static_cast<ITextMember*>(this);
      return S_OK;
    }
    // Write takes its text in pieces, past the response's Invoke as its
    // other calls are.
    if (riid == IID_ITextPieces) {
      if (!response_) return E_NOINTERFACE;
      AddRef();
      *ppv = static_cast<ITextPieces*>(this);
      return S_OK;
    }
    // Typed views (IResponse, ...) are the object's own and live as long
    // as the caller keeps them: handed out only while the run lasts.
    if (!binding_.usable()) return E_NOINTERFACE;
    return target_->QueryInterface(riid, ppv);
  }
  // Serves another run: only while nobody but the caller holds it.
  void rebind(const std::weak_ptr<int>& token, RunScope* scope) noexcept {
    binding_.bind(token);
    scope_ = scope;
  }
  bool sole_reference() const noexcept { return refs_.load(std::memory_order_acquire) == 1; }
  IDispatch* target() const noexcept { return target_; }

  // Both ITextPieces' and ITextMember's: the response's alone, as
  // QueryInterface answers ITextPieces.
  HRESULT CallJoined(DISPID member, const BSTR* texts, UINT count) override {
    if (!response_) return E_NOINTERFACE;
    if (!binding_.usable()) return E_UNEXPECTED;
    return com_guard([&] { return response_->write_joined_checked(member, texts, count); });
  }

  // The response's Write and WriteBlock of one value (a block of HTML, a
  // <%= x %>), past Invoke as the joined Write is.
  HRESULT CallWithValue(DISPID member, const VARIANT* value) override {
    if (!response_ || !binding_.usable()) return S_FALSE;
    return com_guard([&] { return response_->write_value_checked(member, value); });
  }

  HRESULT CallTextMember(DISPID member, BSTR text, VARIANT* result) override {
    if (!composite_ || !binding_.usable()) return S_FALSE;
    return composite_->text_member_checked(member, text, result);
  }
  unsigned int WriteTextMember(DISPID member, BSTR text, wchar_t* out, unsigned int room) override {
    if (!composite_ || !binding_.usable()) return 0;
    return composite_->write_text_member_checked(member, text, out, room);
  }

  ULONG AddRef() override { return ULONG(refs_.fetch_add(1, std::memory_order_relaxed) + 1); }
  ULONG Release() override {
    uint64_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return ULONG(left);
  }
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (!binding_.usable()) return E_UNEXPECTED;
    return target_->GetTypeInfoCount(count);
  }
  HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override {
    if (!binding_.usable()) return E_UNEXPECTED;
    return target_->GetTypeInfo(index, lcid, info);
  }
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override {
    if (!binding_.usable()) return E_UNEXPECTED;
    return target_->GetIDsOfNames(riid, names, count, lcid, ids);
  }
  HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excep, UINT* arg_err) override {
    if (!binding_.usable()) return E_UNEXPECTED;
    HRESULT hr = com_guard([&] {
      if (composite_) return composite_->invoke_checked(id, riid, lcid, flags, params, result, excep, arg_err);
      if (response_) return response_->invoke_checked(id, flags, params, result, excep);
      return target_->Invoke(id, riid, lcid, flags, params, result, excep, arg_err);
    });
    // The call may have ended the run (Response.End does not, but a
    // child page's failure may); the scope is only reached while it lives.
    if (SUCCEEDED(hr) && result && result->vt == VT_DISPATCH && result->pdispVal && binding_.usable()) {
      result->pdispVal = scope_->wrap_result(result->pdispVal);
      if (!result->pdispVal) {
        result->vt = VT_EMPTY;
        return E_OUTOFMEMORY;
      }
    }
    return hr;
  }

private:
  ~RunForwarder() { target_->Release(); }

  std::atomic<uint64_t> refs_{1};
  IDispatch* target_;
  // `target_` as the intrinsic object it is, when it is one (at most one
  // set): its members are called past its own Invoke, whose guard and
  // binding check are put in place here, one call layer instead of two.
  CompositeDispatch* composite_;
  ResponseDispatch* response_;
  RunScope* scope_;  // valid while binding_ is usable
  RunBinding binding_;
};

}  // namespace

bool is_run_bound(IDispatch* object) { return bound_target(object).bound; }

RunScope::~RunScope() {
  for (auto& kept : kept_) kept.second->Release();
}

IDispatch* RunScope::view_of(IDispatch* target) {
  const BoundTarget known = bound_target(target);
  if (!known.bound) return target;
  for (auto& kept : kept_)
    if (kept.first == target) return kept.second;
  auto* forwarder = new (std::nothrow) RunForwarder(target, known, token_, this);
  if (!forwarder) return nullptr;
  try {
    // A page run keeps one forwarder per intrinsic object it publishes and
    // names: room for them at once instead of growing one by one.
    if (kept_.empty()) kept_.reserve(kKeptAtOnce);
    kept_.emplace_back(target, forwarder);
  } catch (...) {
    forwarder->Release();
    return nullptr;
  }
  return forwarder;
}

bool RunScope::adopt(IDispatch* forwarder, IDispatch* target) {
  auto* kept = known_cast<RunForwarder>(forwarder);
  if (!kept || !target || kept->target() != target || !kept->sole_reference()) return false;
  for (auto& entry : kept_)
    if (entry.first == target) return false;
  try {
    if (kept_.empty()) kept_.reserve(kKeptAtOnce);
    kept_.emplace_back(target, kept);
  } catch (...) {
    return false;
  }
  kept->AddRef();
  kept->rebind(token_, this);
  return true;
}

IDispatch* RunScope::wrap_result(IDispatch* target) {
  const BoundTarget known = bound_target(target);
  if (!known.bound) return target;
  for (auto& kept : kept_)
    if (kept.first == target) {
      kept.second->AddRef();
      target->Release();
      return kept.second;
    }
  // Not kept: collections reached through a member are fetched again on
  // every use, and keeping each would hold them all until the run ends.
  auto* forwarder = new (std::nothrow) RunForwarder(target, known, token_, this);
  target->Release();
  return forwarder;
}

}  // namespace ombrisa
