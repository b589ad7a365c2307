/*
 * Fake ASP intrinsic objects for the script host's tests. Each is a FakeObject that answers
 * IDispatch from a lower-case name table and passes calls, with arguments in script order, to its
 * class's own call. FakeResponse, FakeServer, FakeApplication and FakeSession act on the data or
 * callbacks handed to them. FakeBinder builds, copies and rebinds these objects as the host asks
 * of its binder, and FakeFactory makes sessions and applications. Objects answer only on the
 * thread and run they are bound to, and a live count lets tests spot objects that were never
 * released.
 */
#include "fake_intrinsics.h"

#include <cwctype>

#include "objects/response_headers.h"
#include "text/text_helpers.h"

namespace fakes {

namespace {

// Raised in FakeObject's constructor and lowered in its destructor; live_objects reads it.
std::atomic<int> g_live{0};

// Follows chains of by-reference variants to the value at the end; null stays null.
const VARIANT* followed(const VARIANT* v) {
  while (v && v->vt == (VT_BYREF | VT_VARIANT)) v = v->pvarVal;
  return v;
}

// Converts to a 64-bit integer, or -1 when the value does not convert; callers then refuse that as
// out of range.
long long number_of(const VARIANT* v) {
  VARIANT n;
  VariantInit(&n);
  if (FAILED(VariantChangeType(&n, followed(v), 0, VT_I8))) return -1;
  return n.llVal;
}

// A null result is allowed and ignored.
void set_text(VARIANT* result, const std::string& text) {
  if (!result) return;
  VariantInit(result);
  result->vt = VT_BSTR;
  std::wstring w = utf8_to_wide(text);
  result->bstrVal = SysAllocString(w.c_str());
}

// The new object is referenced before the old one is released, so holding the same object again
// keeps it alive.
void hold(IDispatch*& slot, IDispatch* object) {
  if (object) object->AddRef();
  if (slot) slot->Release();
  slot = object;
}

// Replaces all five slots; a null in given empties that slot and releases what it held.
void fill_slots(IntrinsicSlots& own, const IntrinsicSlots& given) {
  hold(own.request, given.request);
  hold(own.response, given.response);
  hold(own.server, given.server);
  hold(own.session, given.session);
  hold(own.application, given.application);
}

// Every IDispatch the binder receives is assumed to be one of these fakes.
FakeObject* fake(IDispatch* o) { return static_cast<FakeObject*>(o); }

}  // namespace

int live_objects() { return g_live.load(); }

// Null gives "", a value that cannot become text gives "<?>", and the length comes from the BSTR,
// so embedded NULs are kept.
std::wstring text_of(const VARIANT* v) {
  v = followed(v);
  if (!v) return L"";
  VARIANT s;
  VariantInit(&s);
  if (FAILED(VariantChangeType(&s, v, 0, VT_BSTR))) return L"<?>";
  std::wstring text = s.bstrVal ? std::wstring(s.bstrVal, SysStringLen(s.bstrVal)) : L"";
  VariantClear(&s);
  return text;
}

// ---------------------------------------------------------------------------

FakeObject::FakeObject(std::string k) : kind(std::move(k)) { ++g_live; }

// Releases every child and every intrinsic held in a slot.
FakeObject::~FakeObject() {
  for (IDispatch* c : children) c->Release();
  for (IDispatch** s : {&slots.request, &slots.response, &slots.server, &slots.session, &slots.application})
    if (*s) (*s)->Release();
  --g_live;
}

HRESULT FakeObject::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid != IID_IUnknown && riid != IID_IDispatch) return E_NOINTERFACE;
  *ppv = static_cast<IDispatch*>(this);
  AddRef();
  return S_OK;
}

ULONG FakeObject::Release() {
  int left = --refs;
  if (left == 0) delete this;
  return ULONG(left);
}

// Calls from any thread but the bound one are refused. With a token, calls are also refused once
// it expires. unbind_run leaves has_token set with an empty token, so an unbound object refuses
// everything.
bool FakeObject::bound() const {
  if (std::this_thread::get_id() != thread) return false;
  return !has_token || !token.expired();
}

// Only the first name is resolved, and it is lower-cased first, so "Write" and "WRITE" get the
// same id.
HRESULT FakeObject::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (!names || !ids || count == 0) return E_INVALIDARG;
  if (!bound()) return E_UNEXPECTED;
  std::wstring name = names[0] ? names[0] : L"";
  for (auto& c : name) c = wchar_t(std::towlower(c));
  auto table = members();
  auto it = table.find(name);
  if (it == table.end()) return DISP_E_UNKNOWNNAME;
  ids[0] = it->second;
  return S_OK;
}

// DISPPARAMS stores arguments last first, so the loop reverses them; for a property put, the new
// value ends up last in args. The result is emptied first, so members that set nothing return
// VT_EMPTY.
HRESULT FakeObject::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO* excep, UINT*) {
  if (!bound()) return E_UNEXPECTED;
  std::vector<VARIANT*> args;  // script order
  if (params)
    for (UINT i = params->cArgs; i-- > 0;) args.push_back(&params->rgvarg[i]);
  if (result) VariantInit(result);
  return call(id, flags, args, result, excep);
}

// ---------------------------------------------------------------------------

std::map<std::wstring, DISPID> FakeResponse::members() const {
  return {{L"write", 1}, {L"writeblock", 2}, {L"end", 3}, {L"status", 4}, {L"addheader", 5}, {L"contenttype", 6}};
}

// Writes land only while the response has not ended and output_enabled is null or points to 1.
// Otherwise Write and WriteBlock still succeed but add nothing.
HRESULT FakeResponse::call(DISPID id, WORD flags, std::vector<VARIANT*>& args, VARIANT* result, EXCEPINFO*) {
  const ResponseRunData& d = data;
  bool writes_on = !*d.ended && (!d.output_enabled || *d.output_enabled == 1);
  switch (id) {
    case 1:
      if (args.size() != 1) return DISP_E_BADPARAMCOUNT;
      if (writes_on) *d.body += wide_to_utf8(text_of(args[0]));
      return S_OK;
    case 2: {
      if (args.size() != 1) return DISP_E_BADPARAMCOUNT;
      long long i = number_of(args[0]);
      // A failed conversion gives -1, so a non-numeric index is also DISP_E_BADINDEX.
      if (!d.blocks || i < 0 || size_t(i) >= d.blocks->size()) return DISP_E_BADINDEX;
      if (writes_on) *d.body += (*d.blocks)[size_t(i)];
      return S_OK;
    }
    case 3: {
      // Every End marks the response ended, but stop runs only on the first.
      bool first = !*d.ended;
      *d.ended = true;
      if (first && stop) stop();
      return S_OK;
    }
    case 4:
      if (flags & DISPATCH_PROPERTYPUT) {
        if (args.empty()) return DISP_E_BADPARAMCOUNT;
        *d.status = uint16_t(std::stoi(wide_to_utf8(text_of(args.back()))));
        return S_OK;
      }
      if (result) {
        result->vt = VT_I8;
        result->llVal = *d.status;
      }
      return S_OK;
    case 5:
      if (args.size() != 2) return DISP_E_BADPARAMCOUNT;
      append_header(d.headers, wide_to_utf8(text_of(args[0])), wide_to_utf8(text_of(args[1])));
      return S_OK;
    case 6:
      if (flags & DISPATCH_PROPERTYPUT) {
        if (args.empty()) return DISP_E_BADPARAMCOUNT;
        *d.content_type = wide_to_utf8(text_of(args.back()));
        return S_OK;
      }
      set_text(result, *d.content_type);
      return S_OK;
  }
  // Ids missing from the switch end up here.
  return DISP_E_MEMBERNOTFOUND;
}

std::map<std::wstring, DISPID> FakeServer::members() const {
  return {{L"execute", 5}, {L"transfer", 6}, {L"scripttimeout", 11}};
}

HRESULT FakeServer::call(DISPID id, WORD flags, std::vector<VARIANT*>& args, VARIANT* result, EXCEPINFO* excep) {
  switch (id) {
    case 5:
    case 6: {
      // Execute and Transfer share one path, and id 6 asks the callback for a transfer. Without
      // the callback, the call is refused as a bad argument count.
      if (args.size() != 1 || !binding.execute_transfer) return DISP_E_BADPARAMCOUNT;
      std::string error;
      if (binding.execute_transfer(wide_to_utf8(text_of(args[0])), id == 6, error) == 0) return S_OK;
      // When a flags or data pointer is given, it marks the error as raised and of kind
      // kAspErrorServerExecute. The callback's message becomes the exception's description.
      if (binding.error_flags) binding.error_flags->raised = 1;
      if (binding.error_data) binding.error_data->kind = kAspErrorServerExecute;
      if (excep) {
        ExcepinfoClear(excep);
        excep->bstrSource = SysAllocString(L"Ombrisa.Server");
        excep->bstrDescription = SysAllocString(utf8_to_wide(error).c_str());
        excep->scode = E_FAIL;
      }
      return DISP_E_EXCEPTION;
    }
    case 11:
      if (flags & DISPATCH_PROPERTYPUT) {
        if (args.empty()) return DISP_E_BADPARAMCOUNT;
        long long seconds = number_of(args.back());
        // Zero, negative values and values that do not convert (-1) are refused with E_FAIL.
        if (seconds < 1) return E_FAIL;
        if (binding.script_timeout_set) binding.script_timeout_set(uint32_t(seconds));
        return S_OK;
      }
      if (result) {
        result->vt = VT_I8;
        // Reports 90 when no getter is bound.
        result->llVal = binding.script_timeout_get ? binding.script_timeout_get() : 90;
      }
      return S_OK;
  }
  return DISP_E_MEMBERNOTFOUND;
}

std::map<std::wstring, DISPID> FakeApplication::members() const {
  // value has DISPID 0, the default member, so Application("name") reaches it.
  return {{L"lock", 1}, {L"unlock", 2}, {L"value", 0}};
}

HRESULT FakeApplication::call(DISPID id, WORD flags, std::vector<VARIANT*>& args, VARIANT* result, EXCEPINFO*) {
  switch (id) {
    case 1:
      state->lock();
      return S_OK;
    case 2:
      state->unlock();
      return S_OK;
    case 0: {
      if (args.empty()) return DISP_E_BADPARAMCOUNT;
      std::string name = wide_to_utf8(text_of(args[0]));
      // A put takes the variable's name first and the value last; any other call reads the value.
      // value starts empty and is returned as get_value leaves it.
      if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        if (args.size() < 2) return DISP_E_BADPARAMCOUNT;
        state->set_value(name.c_str(), wide_to_utf8(text_of(args.back())).c_str());
        return S_OK;
      }
      std::string value;
      state->get_value(name.c_str(), value);
      set_text(result, value);
      return S_OK;
    }
  }
  return DISP_E_MEMBERNOTFOUND;
}

std::map<std::wstring, DISPID> FakeSession::members() const { return {{L"sessionid", 1}, {L"codepage", 2}}; }

HRESULT FakeSession::call(DISPID member, WORD flags, std::vector<VARIANT*>& args, VARIANT* result, EXCEPINFO*) {
  // SessionID returns id as text. CodePage can only be set; reading it gives
  // DISP_E_MEMBERNOTFOUND.
  if (member == 1) {
    set_text(result, id);
    return S_OK;
  }
  if (member == 2 && (flags & DISPATCH_PROPERTYPUT) && !args.empty()) {
    // The number goes to the callback stored by bind_session_code_page, if one was stored.
    if (store_code_page) store_code_page(uint32_t(number_of(args.back())));
    return S_OK;
  }
  return DISP_E_MEMBERNOTFOUND;
}

// ---------------------------------------------------------------------------

IDispatch* FakeBinder::copy_session(IDispatch* from) {
  // The copy is a separate object with the same session id; rebind_session later copies the id
  // across again.
  return made(new FakeSession(static_cast<FakeSession*>(from)->id));
}
void FakeBinder::rebind_session(IDispatch* own, IDispatch* from) {
  static_cast<FakeSession*>(own)->id = static_cast<FakeSession*>(from)->id;
}
IDispatch* FakeBinder::copy_application(IDispatch* from) {
  // Copies share one ApplicationState, so a value set through either is seen by both.
  return made(new FakeApplication(static_cast<FakeApplication*>(from)->state));
}
void FakeBinder::rebind_application(IDispatch* own, IDispatch* from) {
  static_cast<FakeApplication*>(own)->state = static_cast<FakeApplication*>(from)->state;
}
// Only the store callback is kept; the other arguments are ignored.
void FakeBinder::bind_session_code_page(IDispatch* session, std::function<void(uint32_t)> store, IDispatch*,
                                        uint32_t*, bool, uint32_t) {
  static_cast<FakeSession*>(session)->store_code_page = std::move(store);
}
std::shared_ptr<ApplicationState> FakeBinder::application_state(IDispatch* application) {
  return static_cast<FakeApplication*>(application)->state;
}
// The response acts through the pointers in data, such as body, status and headers;
// rebind_response swaps in a new set along with a new stop callback.
IDispatch* FakeBinder::new_response(const ResponseRunData& data, StopScript stop, ResponseErrorFlags*) {
  return made(new FakeResponse(data, std::move(stop)));
}
void FakeBinder::rebind_response(IDispatch* response, const ResponseRunData& data, StopScript stop,
                                 ResponseErrorFlags*) {
  static_cast<FakeResponse*>(response)->data = data;
  static_cast<FakeResponse*>(response)->stop = std::move(stop);
}
// Request gets no fake class of its own, and the binding is ignored.
IDispatch* FakeBinder::new_request(const RequestBinding&) { return made(new FakeObject("Request")); }
IDispatch* FakeBinder::new_server(const ServerBinding& binding) { return made(new FakeServer(binding)); }
void FakeBinder::rebind_server(IDispatch* server, const ServerBinding& binding) {
  static_cast<FakeServer*>(server)->binding = binding;
}
void FakeBinder::set_server_objects(IDispatch* server, const IntrinsicSlots& slots) {
  // Server holding itself would be a cycle; the real object keeps the other four.
  IntrinsicSlots others = slots;
  others.server = nullptr;
  fill_slots(fake(server)->slots, others);
}
IDispatch* FakeBinder::new_asp(const IntrinsicSlots& slots) {
  FakeObject* asp = new FakeObject("ASP");
  fill_slots(asp->slots, slots);
  return made(asp);
}
// Also clears the children and counts a reset.
void FakeBinder::set_asp_objects(IDispatch* asp, const IntrinsicSlots& slots) {
  fill_slots(fake(asp)->slots, slots);
  reset_children(asp, nullptr);
}
void FakeBinder::set_namespace_objects(IDispatch* ns, const IntrinsicSlots& slots) {
  fill_slots(fake(ns)->slots, slots);
}
// Releases all current children, bumps resets so tests can count calls, then keeps child alone if
// one is given.
void FakeBinder::reset_children(IDispatch* object, IDispatch* child) {
  FakeObject* o = fake(object);
  for (IDispatch* c : o->children) c->Release();
  o->children.clear();
  ++o->resets;
  if (child) {
    child->AddRef();
    o->children.push_back(child);
  }
}
// A child already present is not added twice.
void FakeBinder::append_child(IDispatch* object, IDispatch* child) {
  FakeObject* o = fake(object);
  for (IDispatch* c : o->children)
    if (c == child) return;
  child->AddRef();
  o->children.push_back(child);
}
// The adapter's kind names the wrapped object's kind. inner is held in the request slot, so the
// adapter keeps it alive.
IDispatch* FakeBinder::new_adapter(AdapterKind, IDispatch* inner) {
  FakeObject* adapter = new FakeObject("Adapter:" + FakeBinder::kind_of(inner));
  fill_slots(adapter->slots, IntrinsicSlots{inner, nullptr, nullptr, nullptr, nullptr});
  return made(adapter);
}
// From here on, the object answers only on this thread and only while token lives.
void FakeBinder::bind_run(IDispatch* object, const std::weak_ptr<int>& token) {
  FakeObject* o = fake(object);
  o->token = token;
  o->has_token = true;
  o->thread = std::this_thread::get_id();
}
// has_token stays true with an empty token, so the object refuses further calls until it is bound
// again.
void FakeBinder::unbind_run(IDispatch* object) {
  FakeObject* o = fake(object);
  o->token.reset();
  o->has_token = true;
}

// The session is made from the callbacks' session id. The pointer handed back is the fake's
// IDispatch, only cast to the factory's return type.
CompositeDispatch* FakeFactory::create_session(SessionObjectCallbacks callbacks) {
  return reinterpret_cast<CompositeDispatch*>(static_cast<IDispatch*>(new FakeSession(callbacks.session_id)));
}

CompositeDispatch* FakeFactory::create_application(std::shared_ptr<ApplicationState> state,
                                                   std::function<int(IDispatch*, std::string&)>) {
  return reinterpret_cast<CompositeDispatch*>(static_cast<IDispatch*>(new FakeApplication(std::move(state))));
}

}  // namespace fakes
