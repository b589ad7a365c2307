// The classic ASP interfaces over the script objects, for native components:
// IRequest, IResponse, ISessionObject, IApplicationObject and IServer. Each
// typed member is one Invoke of the wrapped object with a fixed DISPID, its
// arguments packed into VARIANTs and its result unpacked. No EXCEPINFO is
// passed on: a failing member reaches the component as its bare HRESULT.
#pragma once

#include <type_traits>

#include "kel.h"
#include "kel/asp_interfaces.h"
#include "objects/collection_adapters.h"

namespace ombrisa {

enum class AspAdapterKind { Request, Response, Session, Application, Server };

// A new adapter (one reference) that holds a reference on `inner`; null when
// `inner` is null or memory runs out.
IDispatch* new_asp_adapter(AspAdapterKind kind, IDispatch* inner);

// What an adapter `new_asp_adapter` made for `kind` wraps, when the caller's
// reference to the adapter is its only one; null otherwise.
IDispatch* inner_of_sole_asp_adapter(AspAdapterKind kind, IDispatch* adapter);

// Lets the script-visible Response object answer its own IResponse
// identifier with an adapter over itself, so components can write to it.
// Called once at start-up.
void install_response_typed_adapter();

// The DISPID of a member of a wrapped object, as that object's header names
// it: only an enumerator converts, so a bare number does not compile and an
// adapter cannot drift from the object it calls.
class MemberId {
public:
  template <class Member>
  requires std::is_enum_v<Member>
  constexpr MemberId(Member member) : id_(static_cast<DISPID>(member)) {}
  // A DISPID the object gave for a name at run time.
  static constexpr MemberId looked_up(DISPID id) { return MemberId(id); }
  constexpr DISPID id() const { return id_; }

private:
  constexpr explicit MemberId(DISPID id) : id_(id) {}
  DISPID id_;
};

// The typed-call machinery the five adapters share.
template <class Interface>
class AspAdapter : public ForwardingAdapter<Interface> {
public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return this->query(riid, ppv, own_, &published_); }

protected:
  AspAdapter(IDispatch* inner, const GUID& own, const GUID& published)
      : ForwardingAdapter<Interface>(inner), own_(own), published_(published) {}

  // Invoke with the arguments in script order (reversed for the call), no
  // named arguments, no EXCEPINFO.
  HRESULT call(MemberId id, WORD flags, std::initializer_list<VARIANT> args, VARIANT* result);
  // The same with one VARIANT copied first (and cleared after).
  HRESULT call_with_copy(MemberId id, WORD flags, const VARIANT* before, const VARIANT& value, VARIANT* result);

  // The property read and converted to `vt`.
  HRESULT read_as(MemberId id, VARTYPE vt, _variant_t& converted);
  HRESULT text(MemberId id, BSTR* out);
  HRESULT number(MemberId id, long* out);
  HRESULT flag(MemberId id, VARIANT_BOOL* out);
  HRESULT collection(MemberId id, IRequestDictionary** out);
  HRESULT interface_of(MemberId id, WORD flags, const GUID& iid, void** out, bool unknown_too = false);
  HRESULT object(MemberId id, std::initializer_list<VARIANT> args, IDispatch** out, HRESULT fallback);
  // A by-name value read (Session/Application Value): the result VARIANT
  // initialised and filled.
  HRESULT value_of(BSTR name, VARIANT* value);
  HRESULT put_value(WORD flags, BSTR name, const VARIANT& value);
  // The Contents collection, found by name.
  HRESULT contents(IVariantDictionary** out);

private:
  GUID own_;
  GUID published_;
};

}  // namespace ombrisa
