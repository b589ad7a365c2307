/*
 * Serves a script's Application object over IDispatch: kNames maps names to DISPIDs, invoke_member
 * routes each call, and the values, kept objects and lock all live in the shared ApplicationState,
 * so every page holding this object sees the same data. Texts and scalars are stored as
 * StoredValue copies. The only objects kept are dictionaries that accepted being shared across
 * runs. The ContentsAccess methods reach the same store, each working inside with_contents so that
 * resolving a key and acting on it happen under the store's lock.
 */
#include "objects/application_dispatch.h"

#include "kel/dictionary_stream.h"
#include "objects/dispatch_toolkit.h"
#include "objects/stored_value_of.h"
#include "runtime/com_ref.h"

namespace ombrisa {

namespace {

using M = ApplicationDispatch;
// "Value" maps to the same DISPID as "Item". kItem is 0, the DISPID of a default member, so
// Application(k), Application.Item(k) and Application.Value(k) all take one path.
constexpr DispatchName kNames[] = {{"Item", M::kItem},          {"Value", M::kItem}, {"Lock", M::kLock},
                                   {"Unlock", M::kUnlock},      {"Use", M::kUse},    {"Contents", M::kContents},
                                   {"_NewEnum", DISPID_NEWENUM}};

// Flags that count as a read: a method call or a property get is accepted alike.
constexpr WORD kRead = DISPATCH_METHOD | DISPATCH_PROPERTYGET;

// Error 7, as a script sees a write the variables' byte budget had no room
// for; the old value stays.
HRESULT raise_store_full(EXCEPINFO* excep) {
  // With no EXCEPINFO to fill, the bare HRESULT is all the caller gets.
  if (!excep) return E_OUTOFMEMORY;
  HRESULT hr = raise_exception(excep, "Ombrisa", "Application store is full", E_OUTOFMEMORY);
  excep->wCode = 7;
  return hr;
}

// Error 450, as a script sees an object Application cannot keep: it serves
// pages on many threads at once, and only the dictionary is built for that.
HRESULT raise_not_shareable(EXCEPINFO* excep, const char* what) {
  constexpr HRESULT kNotShareable = static_cast<HRESULT>(0x800A01C2u);
  if (!excep) return kNotShareable;
  HRESULT hr = raise_exception(excep, "Ombrisa", what, kNotShareable);
  excep->wCode = 450;
  return hr;
}

// The object Application may keep for `value`: a dictionary, from now on
// shared by every page, or null for Nothing; else an error to raise.
HRESULT shareable_object(const VARIANT* value, ComRef<IUnknown>& out, EXCEPINFO* excep) {
  const VARIANT* v = follow_reference(value);
  // Only object variants reach this point; anything else, after references are followed, is a type
  // mismatch.
  if (!v || (v->vt != VT_DISPATCH && v->vt != VT_UNKNOWN)) return DISP_E_TYPEMISMATCH;
  IUnknown* object = v->punkVal;
  // A null object is Nothing: S_OK with `out` left empty, which store_object takes as a request to
  // erase the name.
  if (!object) return S_OK;
  IDictionaryObject* dictionary = nullptr;
  if (FAILED(object->QueryInterface(IID_IDictionaryObject, reinterpret_cast<void**>(&dictionary))) || !dictionary)
    return raise_not_shareable(excep, "Application keeps no object but a Scripting.Dictionary");
  // adopt takes over the reference QueryInterface added, so it is released when `held` leaves
  // scope.
  ComRef<IDictionaryObject> held = ComRef<IDictionaryObject>::adopt(dictionary);
  // ShareAcrossRuns is where the dictionary refuses, and the message gives the reason: it holds an
  // object.
  if (FAILED(held->ShareAcrossRuns()))
    return raise_not_shareable(excep, "A dictionary kept in Application holds no object");
  out = ComRef<IUnknown>(object);
  return S_OK;
}

// The kept object for a script, as its IDispatch.
HRESULT object_to_variant(const ComRef<IUnknown>& object, VARIANT* out) {
  IDispatch* dispatch = nullptr;
  // The reference QueryInterface adds is the one the VARIANT owns. `out` is not cleared here, so
  // callers pass it already initialised and empty.
  HRESULT hr = object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
  if (FAILED(hr)) return hr;
  out->vt = VT_DISPATCH;
  out->pdispVal = dispatch;
  return S_OK;
}

}  // namespace

HRESULT get_application_dispatch(const VARIANT* value, IDispatch** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  const VARIANT* followed = follow_reference(value);
  if (!followed) return DISP_E_TYPEMISMATCH;
  // VariantCopy takes its own reference, which `copy` releases on leaving scope, so the AddRef
  // below is the one handed to the caller. Example: a VT_DISPATCH argument ends with one more
  // reference than it had, owned by *out.
  _variant_t copy;
  HRESULT hr = VariantCopy(&copy, followed);
  if (FAILED(hr)) return hr;
  if (copy.vt == VT_DISPATCH && copy.pdispVal) {
    copy.pdispVal->AddRef();
    *out = copy.pdispVal;
    return S_OK;
  }
  // QueryInterface adds the reference for *out directly.
  if (copy.vt == VT_UNKNOWN && copy.punkVal)
    return copy.punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(out));
  return DISP_E_TYPEMISMATCH;
}

ApplicationDispatch::ApplicationDispatch(std::shared_ptr<ApplicationState> state, UseCallback use)
    : state_(std::move(state)), use_(std::move(use)) {}

void ApplicationDispatch::retire() {
  state_.reset();
  use_ = nullptr;
}

void ApplicationDispatch::refill(std::shared_ptr<ApplicationState> state, UseCallback use) {
  state_ = std::move(state);
  use_ = std::move(use);
}

void ApplicationDispatch::rebind_from(const ApplicationDispatch& other) {
  if (&other == this) return;
  state_ = other.state_;
  use_ = other.use_;
}

HRESULT ApplicationDispatch::type_info(UINT index, LCID, ITypeInfo** info) { return no_type_info(index, info); }

HRESULT ApplicationDispatch::ids_of_names(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  return ids_from_table(kNames, names, count, ids);
}

HRESULT ApplicationDispatch::invoke_member(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                           EXCEPINFO* excep, UINT*) {
  // After retire() state_ is null, and every member answers E_POINTER until refill or rebind_from
  // supplies a state.
  if (!state_) return E_POINTER;
  switch (id) {
    case kItem:
      return invoke_item(flags, params, result, excep);
    case kLock:
      if (!(flags & kRead)) return DISP_E_MEMBERNOTFOUND;
      state_->lock();
      if (result) set_empty(result);
      return S_OK;
    case kUnlock:
      if (!(flags & kRead)) return DISP_E_MEMBERNOTFOUND;
      state_->unlock();
      if (result) set_empty(result);
      return S_OK;
    case kUse:
      return invoke_use(flags, params, result, excep);
    case kContents:
      return contents_property(this, this, flags, params, result);
    case DISPID_NEWENUM:
      // For Each k In Application walks its Contents.
      if (!(flags & kRead)) return DISP_E_MEMBERNOTFOUND;
      return walk_contents(this, result);
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
}

HRESULT ApplicationDispatch::invoke_item(WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep) {
  // rgvarg holds the arguments last first: for Application("n") = 5, rgvarg[0] is 5 and rgvarg[1]
  // is "n".
  if (!params || params->cArgs == 0 || !params->rgvarg) return DISP_E_BADPARAMCOUNT;
  // A put or putref stores. So does a method call with other than one argument, as in
  // Application("n", 5). A one-argument method call or a get reads.
  bool store = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) ||
               ((flags & DISPATCH_METHOD) && params->cArgs != 1);
  if (store) {
    if (params->cArgs < 2) return DISP_E_BADPARAMCOUNT;
    // A putref keeps an object. A method call whose value is an object is treated the same way,
    // while a plain put always goes through stored_value_of.
    const bool by_set = (flags & DISPATCH_PROPERTYPUTREF) ||
                        (!(flags & DISPATCH_PROPERTYPUT) && is_object_variant(follow_reference(&params->rgvarg[0])));
    if (by_set) return store_object(&params->rgvarg[0], &params->rgvarg[1], result, excep);
    StoredValue value;
    std::string key;
    HRESULT hr = stored_value_of(&params->rgvarg[0], value);
    if (FAILED(hr)) return hr;
    hr = variant_to_utf8(&params->rgvarg[1], key);
    if (FAILED(hr)) return hr;
    // NoRoom leaves the old value in place and reaches the script as error 7.
    if (state_->set_value(key, std::move(value)) == StoreResult::NoRoom) return raise_store_full(excep);
    if (result) set_empty(result);
    return S_OK;
  }
  // Only flags carrying no put, method or get are refused here.
  if (!(flags & kRead)) return DISP_E_MEMBERNOTFOUND;
  std::string key;
  HRESULT hr = variant_to_utf8(&params->rgvarg[0], key);
  if (FAILED(hr)) return hr;
  if (!result) return E_POINTER;
  VariantInit(result);
  StoredValue value;
  // Values are looked up before objects. A name found in neither leaves result VT_EMPTY from
  // VariantInit, and the read still succeeds.
  if (state_->get_value(key, value) == StoreResult::Done) return stored_value_to_variant(value, result);
  if (ComRef<IUnknown> object = state_->get_object(key)) return object_to_variant(object, result);
  return S_OK;
}

HRESULT ApplicationDispatch::store_object(const VARIANT* value, const VARIANT* key_argument, VARIANT* result,
                                          EXCEPINFO* excep) {
  std::string key;
  HRESULT hr = variant_to_utf8(key_argument, key);
  if (FAILED(hr)) return hr;
  // Checked and shared before the store's lock is taken: the dictionary
  // takes its own.
  ComRef<IUnknown> object;
  // shareable_object fills excep itself, as error 450, when the object cannot be kept.
  if (FAILED(hr = shareable_object(value, object, excep))) return hr;
  if (!object) {
    // Set Application(k) = Nothing lets go of what the name held.
    state_->with_contents([&](ApplicationContents& contents) { contents.erase(key); });
  } else if (state_->set_object(key, std::move(object)) == StoreResult::NoRoom) {
    return raise_store_full(excep);
  }
  if (result) set_empty(result);
  return S_OK;
}

HRESULT ApplicationDispatch::invoke_use(WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep) {
  if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
  if (!params || params->cArgs == 0 || !params->rgvarg) return DISP_E_BADPARAMCOUNT;
  // With no Use callback, for instance after retire(), Application.Use answers E_NOTIMPL.
  if (!use_) return E_NOTIMPL;
  IDispatch* raw = nullptr;
  HRESULT hr = get_application_dispatch(&params->rgvarg[0], &raw);
  if (FAILED(hr)) return hr;
  ComRef<IDispatch> feature = ComRef<IDispatch>::adopt(raw);
  std::string error;
  // The callback answers 0 for success. Any other value is a failure, described in `error`.
  int outcome = use_(feature.get(), error);
  // The feature's reference is dropped before the outcome is reported.
  feature.reset();
  if (outcome == 0) {
    if (result) set_empty(result);
    return S_OK;
  }
  // An empty error text falls back to a generic message.
  return raise_exception(excep, "Ombrisa.Application", error.empty() ? "Application.Use failed" : error, E_FAIL);
}

// ---- Contents ----------------------------------------------------------------

HRESULT ApplicationDispatch::item(const VARIANT* key, const VARIANT* value, WORD, VARIANT* result) {
  // With `value`, this stores into Contents. Without it, it reads into `result`, which must then
  // be non-null.
  return com_guard([&]() -> HRESULT {
    HRESULT hr = check_run();
    if (FAILED(hr)) return hr;
    if (!state_) return E_POINTER;
    StoredValue stored;
    if (value) {
      hr = stored_value_of(value, stored);
      if (FAILED(hr)) return hr;
    } else if (!result) {
      return E_POINTER;
    }
    ComRef<IUnknown> object;
    hr = state_->with_contents([&](ApplicationContents& contents) -> HRESULT {
      std::string name;
      HRESULT resolved = resolve_contents_key(key, contents.order(), name);
      if (FAILED(resolved)) return resolved;
      // NoRoom becomes E_OUTOFMEMORY here, not error 7, since Contents has no EXCEPINFO to fill.
      if (value) return contents.store(name, std::move(stored)) == StoreResult::NoRoom ? E_OUTOFMEMORY : S_OK;
      VariantInit(result);
      auto it = contents.values().find(name);
      if (it != contents.values().end()) return stored_value_to_variant(it->second, result);
      // Only a reference is taken under the lock; the object is asked for
      // its IDispatch after.
      if (auto kept = contents.objects().find(name); kept != contents.objects().end()) object = kept->second;
      return S_OK;
    });
    // The IDispatch is taken only when the name held an object, and only after the lock is
    // released. A value read or a failure passes hr straight through.
    return SUCCEEDED(hr) && object ? object_to_variant(object, result) : hr;
  });
}

HRESULT ApplicationDispatch::keys(std::vector<std::string>& out) {
  return com_guard([&]() -> HRESULT {
    HRESULT hr = check_run();
    if (FAILED(hr)) return hr;
    if (!state_) return E_POINTER;
    return state_->with_contents([&](const ApplicationContents& contents) -> HRESULT {
      // Guards the case where `out` is the very vector being copied from.
      if (&out != &contents.order()) out = contents.order();
      return S_OK;
    });
  });
}

HRESULT ApplicationDispatch::remove(const VARIANT* key) {
  return com_guard([&]() -> HRESULT {
    HRESULT hr = check_run();
    if (FAILED(hr)) return hr;
    if (!state_) return E_POINTER;
    return state_->with_contents([&](ApplicationContents& contents) -> HRESULT {
      std::string name;
      HRESULT resolved = resolve_contents_key(key, contents.order(), name);
      if (FAILED(resolved)) return resolved;
      // Resolution and erasure happen under one lock, so the name is erased from the same order it
      // was resolved against.
      contents.erase(name);
      return S_OK;
    });
  });
}

HRESULT ApplicationDispatch::remove_all() {
  return com_guard([&]() -> HRESULT {
    HRESULT hr = check_run();
    if (FAILED(hr)) return hr;
    if (!state_) return E_POINTER;
    state_->clear();
    return S_OK;
  });
}

}  // namespace ombrisa
