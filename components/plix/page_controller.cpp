/*
 * Implements the page controller object that scripts drive: text and flag properties, access to
 * request values, encoded output, per-session state, messages, links, and the steps of the process
 * cycle. InjectIntrinsics reads the ASP objects from the context and makes Response the output.
 * Process then runs the cycle through the overridden steps. StartProcess runs the upload parse,
 * makes fresh View and Include dictionaries, and finds or creates the state stored in Session
 * under Name. StartCommand reads the command from the request, RunDraw fires the template's draw
 * event and draws the template file, and EndProcess drops the dictionaries and fires On_LastAccess
 * once the state has left the session. request_collection decides which request collection
 * supplies every value that is read.
 */
#include "components/plix/page_controller.h"
#include "components/plix/wide_text.h"

#include "components/plix/dictionary_factory.h"
#include "components/plix/script_lookup.h"
#include "kel/keldb.h"

namespace plix {

namespace {

// Nulls the pointer after releasing it, so a later call, such as the destructor's after
// EndProcess, does nothing.
template <class T>
void release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// One property of the context, asked for the object's own interface.
HRESULT read_one(IGetContextProperties* context, const wchar_t* name, const IID& iid, void** out) {
  _bstr_t key(name);
  _variant_t value;
  HRESULT hr = context->GetProperty(key.GetBSTR(), &value);
  if (FAILED(hr)) return hr;
  // The script host publishes objects; anything else cannot be used.
  if ((value.vt != VT_DISPATCH && value.vt != VT_UNKNOWN) || !value.punkVal) return E_FAIL;
  return value.punkVal->QueryInterface(iid, out);
}

HRESULT copy_text(const std::wstring& text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = make_bstr(text);
  // A null from make_bstr is reported as out of memory.
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT copy_flag(bool value, VARIANT_BOOL* out) {
  if (!out) return E_POINTER;
  *out = value ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// A script variable arrives as a reference: its value is what counts.
const VARIANT* follow(const VARIANT* v) {
  // Follows chains of VT_BYREF|VT_VARIANT up to 16 levels deep. A deeper chain or a null input
  // gives null, which callers report as DISP_E_TYPEMISMATCH or E_POINTER.
  for (int depth = 0; v && v->vt == (VT_BYREF | VT_VARIANT); ++depth) {
    if (depth == 16) return nullptr;
    v = v->pvarVal;
  }
  return v;
}


HRESULT to_text(const VARIANT& value, std::wstring& out) {
  _variant_t text;
  HRESULT hr = VariantChangeType(&text, &value, 0, VT_BSTR);
  if (FAILED(hr)) return hr;
  out = text_of(text.bstrVal);
  return S_OK;
}

}  // namespace

void Intrinsics::clear() {
  release(server);
  release(application);
  release(request);
  release(response);
  release(session);
}

HRESULT read_intrinsics(IGetContextProperties* context, Intrinsics& out) {
  // The four required objects are read in order, stopping at the first failure. Objects already
  // read stay counted in `out` until Intrinsics::clear releases them.
  HRESULT hr = read_one(context, L"Server", IID_IServer, reinterpret_cast<void**>(&out.server));
  if (SUCCEEDED(hr))
    hr = read_one(context, L"Application", IID_IApplicationObject, reinterpret_cast<void**>(&out.application));
  if (SUCCEEDED(hr)) hr = read_one(context, L"Request", IID_IRequest, reinterpret_cast<void**>(&out.request));
  if (SUCCEEDED(hr)) hr = read_one(context, L"Response", IID_IResponse, reinterpret_cast<void**>(&out.response));
  if (FAILED(hr)) return hr;
  _bstr_t key(L"Session");
  _variant_t session;
  // No session (a page without session state) is no failure.
  if (FAILED(context->GetProperty(key.GetBSTR(), &session)) || session.vt != VT_DISPATCH || !session.pdispVal)
    return S_OK;
  // Unlike read_one, only a VT_DISPATCH session is used. Anything else leaves `session` null and
  // returns S_OK.
  return session.pdispVal->QueryInterface(IID_ISessionObject, reinterpret_cast<void**>(&out.session));
}

// FireEvent passes `owner` to every script handler as its first argument.
GIPlixImpl::GIPlixImpl() : CTemplatorConcept(kPlixCommandChars) { owner = static_cast<IPlix*>(this); }

GIPlixImpl::~GIPlixImpl() {
  scripts.clear();
  release(View_);
  release(Include_);
  release(upload_form_);
  release(plix_session_);
  intrinsics_.clear();
  delete CurrentMessage_;
}

HRESULT GIPlixImpl::InjectIntrinsics(IUnknown* object, IGetContextProperties* context) {
  // `object` must be the IPlix pointer of a PlixObject, because these casts do no checking.
  auto* self = static_cast<PlixObject*>(static_cast<IPlix*>(object));
  HRESULT hr = read_intrinsics(context, self->intrinsics_);
  if (FAILED(hr)) return hr;
  if (!self->intrinsics_.response) return E_FAIL;
  // The page's Response is the template output until a script sets another.
  return self->SetOutput(self->intrinsics_.response);
}

// ---- Properties ---------------------------------------------------------------

#define TEXT_PROPERTY(name, field)            \
  HRESULT GIPlixImpl::put_##name(BSTR text) { \
    return com_guard([&] {                    \
      field = text_of(text);                  \
      return S_OK;                            \
    });                                       \
  }                                           \
  HRESULT GIPlixImpl::get_##name(BSTR* out) { return copy_text(field, out); }

// Each put stores a copy of the text, and each get returns a new BSTR that the caller frees.
TEXT_PROPERTY(Command, Command)
TEXT_PROPERTY(Template, Template)
TEXT_PROPERTY(TemplateFolder, TemplateFolder_)
TEXT_PROPERTY(TemplateExt, TemplateExt_)
TEXT_PROPERTY(TemplateCharset, TemplateCharset_)
TEXT_PROPERTY(DefaultTemplate, DefaultTemplate_)
TEXT_PROPERTY(TemplatePermissionPath, TemplatePermissionPath_)
TEXT_PROPERTY(CommandName, CommandName_)
TEXT_PROPERTY(Name, Name_)
#undef TEXT_PROPERTY

// Only True (-1) stores true.
#define FLAG_PROPERTY(name, field)                     \
  HRESULT GIPlixImpl::put_##name(VARIANT_BOOL value) { \
    field = value == VARIANT_TRUE;                     \
    return S_OK;                                       \
  }                                                    \
  HRESULT GIPlixImpl::get_##name(VARIANT_BOOL* out) { return copy_flag(field, out); }

FLAG_PROPERTY(Backable, Backable_)
FLAG_PROPERTY(NullIsEmpty, NullIsEmpty_)
FLAG_PROPERTY(SubmitDecodeOnPutInto, SubmitDecodeOnPutInto_)
FLAG_PROPERTY(CacheTemplate, CacheTemplate_)
FLAG_PROPERTY(SelfEncode, SelfEncode_)
#undef FLAG_PROPERTY

HRESULT GIPlixImpl::putref_Script(IDispatch* script) { return AddScript(script); }

HRESULT GIPlixImpl::get_Script(IDispatch** out) {
  if (!out) return E_POINTER;
  *out = scripts.last();
  if (*out) (*out)->AddRef();
  return S_OK;
}

HRESULT GIPlixImpl::AddScript(IDispatch* script) {
  if (!script) return E_INVALIDARG;
  return com_guard([&] {
    scripts.add(script);
    return S_OK;
  });
}

HRESULT GIPlixImpl::putref_Output(IUnknown* output) { return SetOutput(output); }

HRESULT GIPlixImpl::get_Output(IUnknown** out) {
  if (!out) return E_POINTER;
  return GetOutput(out);
}

HRESULT GIPlixImpl::get_View(IDispatch** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  // View_ exists only from StartProcess to EndProcess, so outside a cycle this fails, whereas
  // get_Include answers S_OK with null.
  if (!View_) return E_FAIL;
  return View_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(out));
}

HRESULT GIPlixImpl::get_Include(IDispatch** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!Include_) return S_OK;
  return Include_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(out));
}

IPlixSession* GIPlixImpl::plix_session() const {
  // Without a stored state, the shared null state answers, so callers never need to test for null.
  return plix_session_ ? plix_session_ : static_cast<IPlixSession*>(&g_NullPlixSession);
}

HRESULT GIPlixImpl::get_bag(IDictionaryObject** out) const {
  *out = nullptr;
  // The caller owns the reference to the returned bag; get_Bag and PutIntoBag release it.
  HRESULT hr = plix_session()->GetBag(out);
  if (FAILED(hr)) return hr;
  // A state whose dictionary could not be made answers as the null state.
  if (!*out) return g_NullPlixSession.GetBag(out);
  return S_OK;
}

HRESULT GIPlixImpl::get_Bag(IDispatch** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  IDictionaryObject* bag = nullptr;
  HRESULT hr = get_bag(&bag);
  if (FAILED(hr)) return hr;
  hr = bag->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(out));
  bag->Release();
  return hr;
}

// Chooses where request values come from. A POST with an upload form uses that form, a url-encoded
// POST uses Form, and everything else, including POSTs of other types, uses QueryString. The
// caller receives one reference.
HRESULT GIPlixImpl::request_collection(IRequestDictionary** out) {
  *out = nullptr;
  IRequest* request = intrinsics_.request;
  if (!request) return E_FAIL;
  return com_guard([&]() -> HRESULT {
    IRequestDictionary* variables = nullptr;
    HRESULT hr = request->get_ServerVariables(&variables);
    if (FAILED(hr)) return hr;
    if (!variables) return E_FAIL;
    std::wstring method, type;
    _variant_t value;
    // The method must be exactly "POST".
    bool post = SUCCEEDED(variables->get_Item(text_variant(L"REQUEST_METHOD"), &value)) &&
                SUCCEEDED(to_text(value, method)) && method == L"POST";
    bool form = false;
    if (post && !upload_form_) {
      _variant_t content_type;
      form = SUCCEEDED(variables->get_Item(text_variant(L"HTTP_CONTENT_TYPE"), &content_type)) &&
             SUCCEEDED(to_text(content_type, type)) &&
             type.compare(0, 33, L"application/x-www-form-urlencoded") == 0;
    }
    variables->Release();
    if (post && upload_form_) {
      // The upload form is shared, so the caller gets an added reference.
      upload_form_->AddRef();
      *out = upload_form_;
      return S_OK;
    }
    return form ? request->get_Form(out) : request->get_QueryString(out);
  });
}

HRESULT GIPlixImpl::get_Request(IDispatch** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  IRequestDictionary* collection = nullptr;
  HRESULT hr = request_collection(&collection);
  if (FAILED(hr)) return hr;
  if (!collection) return E_FAIL;
  *out = collection;
  return S_OK;
}

HRESULT GIPlixImpl::command_parameter_name(std::wstring& out) const {
  // A Backable page takes the parameter name from its CommandName property. Otherwise the name
  // comes from the session state.
  if (Backable_) {
    out = CommandName_;
    return S_OK;
  }
  BSTR name = nullptr;
  HRESULT hr = plix_session()->GetCommandName(&name);
  if (FAILED(hr)) return hr;
  out = text_of(name);
  SysFreeString(name);
  return S_OK;
}

// ---- Copying request values ------------------------------------------------------

HRESULT GIPlixImpl::PutInto(IDictionaryObject* target, BSTR name_text, bool as_array) {
  // A non-empty name copies that one value, into `target`, or into the script member of that name
  // when `target` is null. An empty name copies every key except the command parameter, one at a
  // time. Holder releases the collection on every return and on exceptions.
  return com_guard([&]() -> HRESULT {
    IRequestDictionary* collection = nullptr;
    HRESULT hr = request_collection(&collection);
    if (FAILED(hr)) return hr;
    if (!collection) return E_FAIL;
    struct Holder {
      IRequestDictionary* p;
      ~Holder() { p->Release(); }
    } hold{collection};
    std::wstring name = text_of(name_text);
    if (!name.empty()) {
      _variant_t value;
      hr = collection->get_Item(text_variant(name), &value);
      if (FAILED(hr)) return hr;
      // With as_array, a list value such as a repeated field becomes an array of its items. A
      // plain value is left as it is.
      if (as_array && value.vt == VT_DISPATCH) {
        SAFEARRAY* array = nullptr;
        hr = ToArray(value.pdispVal, &array);
        if (FAILED(hr)) return hr;
        value.Clear();
        value.vt = VT_ARRAY | VT_VARIANT;
        value.parray = array;
        if (SubmitDecodeOnPutInto_) {
          VARIANT* items = nullptr;
          long upper = -1;
          // `upper` starts at -1, so a failed bound query runs the loop zero times.
          SafeArrayGetUBound(array, 1, &upper);
          if (SUCCEEDED(SafeArrayAccessData(array, reinterpret_cast<void**>(&items)))) {
            HRESULT last = S_OK;
            // Only the final item's result reaches the caller: an item that fails to decode keeps
            // its value, and the call fails only when that item is the last one.
            for (long i = 0; i <= upper; ++i) {
              _variant_t text;
              BSTR decoded = nullptr;
              last = VariantChangeType(&text, &items[i], 0, VT_BSTR);
              if (SUCCEEDED(last)) last = utility::submit_decode(text.bstrVal, &decoded);
              if (FAILED(last)) continue;  // keeps its value
              VariantClear(&items[i]);
              items[i].vt = VT_BSTR;
              items[i].bstrVal = decoded;
            }
            SafeArrayUnaccessData(array);
            if (FAILED(last)) return last;
          }
        }
      } else if (SubmitDecodeOnPutInto_) {
        _variant_t text;
        hr = VariantChangeType(&text, &value, 0, VT_BSTR);
        if (FAILED(hr)) return hr;
        BSTR decoded = nullptr;
        hr = utility::submit_decode(text.bstrVal, &decoded);
        if (FAILED(hr)) return hr;
        value.Clear();
        value.vt = VT_BSTR;
        value.bstrVal = decoded;
      }
      if (target) {
        _variant_t key = text_variant(name);
        return target->StoreItem(&key, &value);
      }
      ScriptMemberRef ref;
      hr = FindScriptMember(scripts, name.c_str(), ref);
      if (FAILED(hr)) return hr;
      return AssignScriptMember(ref, &value);
    }
    int32_t count = 0;
    hr = collection->get_Count(&count);
    if (FAILED(hr)) return hr;
    // Keys are 1-based. For example, "?cmd=save&a=1&b=2" with the command name "cmd" copies a and
    // b.
    for (int32_t i = 1; i <= count; ++i) {
      std::wstring command_name, key;
      hr = command_parameter_name(command_name);
      if (FAILED(hr)) return hr;
      _variant_t index(static_cast<long>(i)), key_value;
      hr = collection->get_Key(index, &key_value);
      if (FAILED(hr)) return hr;
      hr = to_text(key_value, key);
      if (FAILED(hr)) return hr;
      if (key == command_name) continue;
      _bstr_t key_text(key.c_str(), static_cast<unsigned>(key.size()));
      // Each key is copied by itself, never as an array.
      hr = PutInto(target, key_text.GetBSTR(), false);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  });
}

HRESULT GIPlixImpl::PutIntoBag(BSTR name, VARIANT_BOOL as_array) {
  IDictionaryObject* bag = nullptr;
  HRESULT hr = get_bag(&bag);
  if (FAILED(hr)) return hr;
  hr = PutInto(bag, name, as_array == VARIANT_TRUE);
  bag->Release();
  return hr;
}

HRESULT GIPlixImpl::PutIntoView(BSTR name, VARIANT_BOOL as_array) {
  if (!View_) return E_FAIL;
  return PutInto(View_, name, as_array == VARIANT_TRUE);
}

HRESULT GIPlixImpl::PutIntoProp(BSTR name, VARIANT_BOOL as_array) {
  return PutInto(nullptr, name, as_array == VARIANT_TRUE);
}

HRESULT GIPlixImpl::ToArray(IDispatch* list, SAFEARRAY** out) {
  if (!list || !out) return E_POINTER;
  *out = nullptr;
  IStringList* values = nullptr;
  HRESULT hr = list->QueryInterface(IID_IStringList, reinterpret_cast<void**>(&values));
  if (FAILED(hr)) return hr;
  int32_t count = 0;
  hr = values->get_Count(&count);
  if (FAILED(hr) || count < 0) {
    values->Release();
    return FAILED(hr) ? hr : E_FAIL;
  }
  // The list is 1-based and the array 0-based: a count of 3 gives bounds 0..2, and list item i
  // goes to slot i-1. A count of 0 gives an empty array.
  SAFEARRAYBOUND bound{static_cast<uint32_t>(count), 0};
  SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, 1, &bound);
  if (!array) {
    values->Release();
    return E_OUTOFMEMORY;
  }
  VARIANT* items = nullptr;
  if (count > 0 && SUCCEEDED(SafeArrayAccessData(array, reinterpret_cast<void**>(&items)))) {
    for (int32_t i = 1; i <= count; ++i) {
      VARIANT index, item;
      VariantInit(&index);
      VariantInit(&item);
      index.vt = VT_I4;
      index.llVal = i;
      // An item that cannot be read stays empty.
      if (SUCCEEDED(values->get_Item(index, &item))) items[i - 1] = item;
    }
    SafeArrayUnaccessData(array);
  }
  values->Release();
  *out = array;
  return S_OK;
}

// ---- Output ---------------------------------------------------------------------

HRESULT GIPlixImpl::write_text(const std::wstring& text, bool encode) {
  _bstr_t bstr(text.c_str(), static_cast<unsigned>(text.size()));
  return Write(bstr.GetBSTR(), encode ? VARIANT_TRUE : VARIANT_FALSE);
}

HRESULT GIPlixImpl::Write(BSTR text, VARIANT_BOOL encode) {
  // Text is written raw when encode is exactly VARIANT_FALSE or the text is empty. Any other value
  // encodes it, through the component's own encoder when SelfEncode is set, otherwise through
  // Server.HTMLEncode, which fails without a Server object.
  if (encode == VARIANT_FALSE || !text || SysStringLen(text) == 0) return CTemplatorConcept::Write(text);
  BSTR encoded = nullptr;
  HRESULT hr;
  if (SelfEncode_)
    hr = utility::html_encode(text, &encoded);
  else
    hr = intrinsics_.server ? intrinsics_.server->HTMLEncode(text, &encoded) : E_FAIL;
  if (FAILED(hr)) return hr;
  hr = CTemplatorConcept::Write(encoded);
  SysFreeString(encoded);
  // Success codes from the writer are returned as S_OK.
  return FAILED(hr) ? hr : S_OK;
}

HRESULT GIPlixImpl::render(const std::wstring& text) { return RenderTemplateText(text.data(), text.size()); }

HRESULT GIPlixImpl::ProcessTemplate(BSTR text) {
  return com_guard([&] { return RenderTemplateText(text); });
}

HRESULT GIPlixImpl::DrawTemplate(BSTR name) { return DrawTemplateFile(name); }

// ---- Session, log, links ----------------------------------------------------------

HRESULT GIPlixImpl::Abandon() {
  if (!intrinsics_.session) return E_FAIL;
  return com_guard([&]() -> HRESULT {
    IVariantDictionary* contents = nullptr;
    HRESULT hr = intrinsics_.session->get_Contents(&contents);
    if (FAILED(hr)) return hr;
    if (!contents) return E_FAIL;
    // Removes the state stored under Name. EndProcess then finds it gone and fires On_LastAccess.
    hr = contents->Remove(text_variant(Name_));
    contents->Release();
    return hr;
  });
}

HRESULT GIPlixImpl::AddLog(BSTR category, BSTR message) {
  if (!intrinsics_.response) return E_FAIL;
  return com_guard([&] {
    // For example, the category "db" and the message "slow" log "[db:slow]".
    std::wstring line = L"[" + text_of(category) + L":" + text_of(message) + L"]";
    _bstr_t text(line.c_str(), static_cast<unsigned>(line.size()));
    return intrinsics_.response->AppendToLog(text.GetBSTR());
  });
}

HRESULT GIPlixImpl::ToCommand(BSTR command, BSTR* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!intrinsics_.server) return E_FAIL;
  return com_guard([&]() -> HRESULT {
    std::wstring name;
    HRESULT hr = command_parameter_name(name);
    if (FAILED(hr)) return hr;
    _bstr_t name_text(name.c_str(), static_cast<unsigned>(name.size()));
    BSTR encoded_name = nullptr, encoded_command = nullptr;
    hr = intrinsics_.server->URLEncode(name_text.GetBSTR(), &encoded_name);
    if (FAILED(hr)) return hr;
    // The server's string is copied and freed at once, so it cannot leak if a later step fails.
    _bstr_t n(encoded_name, SysStringLen(encoded_name));
    SysFreeString(encoded_name);
    hr = intrinsics_.server->URLEncode(command, &encoded_command);
    if (FAILED(hr)) return hr;
    _bstr_t c(encoded_command, SysStringLen(encoded_command));
    SysFreeString(encoded_command);
    // For example, the parameter "cmd" and the command "save" give "?cmd=save&", ready for more
    // parameters.
    return copy_text(L"?" + text_of(n.GetBSTR()) + L"=" + text_of(c.GetBSTR()) + L"&", out);
  });
}

HRESULT GIPlixImpl::ToParameter(BSTR name, BSTR value, BSTR* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!intrinsics_.server) return E_FAIL;
  return com_guard([&]() -> HRESULT {
    BSTR encoded_name = nullptr, encoded_value = nullptr;
    HRESULT hr = intrinsics_.server->URLEncode(name, &encoded_name);
    if (FAILED(hr)) return hr;
    _bstr_t n(encoded_name, SysStringLen(encoded_name));
    SysFreeString(encoded_name);
    hr = intrinsics_.server->URLEncode(value, &encoded_value);
    if (FAILED(hr)) return hr;
    _bstr_t v(encoded_value, SysStringLen(encoded_value));
    SysFreeString(encoded_value);
    // For example, "a" and "1" give "a=1&".
    return copy_text(text_of(n.GetBSTR()) + L"=" + text_of(v.GetBSTR()) + L"&", out);
  });
}

HRESULT GIPlixImpl::Redirect(BSTR url) {
  if (!intrinsics_.response) return E_FAIL;
  _bstr_t status(L"302 Object moved"), location(L"Location");
  HRESULT hr = intrinsics_.response->put_Status(status.GetBSTR());
  // Only the status and the Location header are set; the page's output carries on.
  if (SUCCEEDED(hr)) hr = intrinsics_.response->AddHeader(location.GetBSTR(), url);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT GIPlixImpl::NewADOCommand(VARIANT* connection, BSTR text, LONG type, IDispatch** out) {
  if (out) *out = nullptr;
  IKELDBCommand* command = nullptr;
  HRESULT hr = CoCreateInstance(&CLSID_KELDBCommand, nullptr, 5, &IID_IKELDBCommand,
                                reinterpret_cast<void**>(&command));
  if (FAILED(hr)) return hr;
  if (!command) return E_FAIL;
  VARIANT none;
  VariantInit(&none);
  // A null connection is passed on as an empty variant.
  const VARIANT* given = connection ? follow(connection) : &none;
  if (!given) hr = DISP_E_TYPEMISMATCH;
  if (SUCCEEDED(hr)) hr = command->put_ActiveConnection(*given);
  if (SUCCEEDED(hr)) hr = command->put_CommandType(type);
  if (SUCCEEDED(hr)) hr = command->put_CommandText(text);
  if (SUCCEEDED(hr)) {
    // A null `out` is reported only after the command has been configured, and the command is then
    // freed.
    if (!out)
      hr = E_INVALIDARG;
    else
      hr = command->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(out));
  }
  // The creation's reference goes in every case: a half-made command is freed.
  command->Release();
  return hr;
}

// ---- Events and messages ------------------------------------------------------------

HRESULT GIPlixImpl::FireEvent(BSTR name, VARIANT* argument, VARIANT* result, VARIANT_BOOL* found) {
  return com_guard([&]() -> HRESULT {
    if (found) *found = VARIANT_FALSE;
    std::wstring event = text_of(name);
    ScriptMemberRef ref;
    HRESULT hr = FindScriptMember(scripts, event.c_str(), ref);
    // A page without a handler of that name is no error: `found` stays false.
    if (hr == DISP_E_UNKNOWNNAME) return S_OK;
    if (FAILED(hr)) return hr;
    if (found) *found = VARIANT_TRUE;
    VARIANT empty, second;
    VariantInit(&empty);
    VariantInit(&second);
    // The argument goes by reference, so the handler can change the caller's variant, or a local
    // empty one when none is given.
    second.vt = VT_BYREF | VT_VARIANT;
    second.pvarVal = argument ? argument : &empty;
    hr = call_script_method(ref.script, ref.id, owner, &second, &ref.result);
    VariantClear(&empty);  // a handler may have stored into it
    if (FAILED(hr)) return hr;
    if (!result) return S_OK;
    VariantClear(result);
    return VariantCopy(result, &ref.result);
  });
}

HRESULT GIPlixImpl::AddMessage(VARIANT* message, BSTR key) {
  const VARIANT* value = follow(message);
  if (!value) return message ? DISP_E_TYPEMISMATCH : E_POINTER;
  return com_guard([&] {
    _variant_t copy;
    // Deep-copies the message through any by-reference layers, so the stored value does not depend
    // on the script's variable.
    HRESULT hr = VariantCopyInd(&copy, value);
    if (FAILED(hr)) return hr;
    std::wstring name = text_of(key);
    // A message's slot (twice, as its list grows by doubling), and a new
    // key's node and text.
    constexpr size_t kKeyNodeBytes = 96;
    // The estimate is charged before the insert, so a refused charge leaves Messages_ unchanged.
    // An existing key is charged only the two slots, 2 × sizeof(_variant_t).
    const bool new_key = Messages_.find(name) == Messages_.end();
    messages_charge_.add_or_throw(2 * sizeof(_variant_t) +
                                  (new_key ? kKeyNodeBytes + name.capacity() * sizeof(wchar_t) : 0));
    Messages_[std::move(name)].push_back(std::move(copy));
    return S_OK;
  });
}

HRESULT GIPlixImpl::MessageExists(VARIANT* key, VARIANT_BOOL* out) {
  if (!out) return E_POINTER;
  const VARIANT* value = follow(key);
  if (!value) return key ? DISP_E_TYPEMISMATCH : E_POINTER;
  return com_guard([&]() -> HRESULT {
    // A missing key asks whether any message exists at all. A text key asks whether that key holds
    // messages. Any other type is E_INVALIDARG.
    if (value->vt == VT_ERROR) return copy_flag(!Messages_.empty(), out);
    if (value->vt != VT_BSTR) return E_INVALIDARG;
    auto it = Messages_.find(text_of(value->bstrVal));
    return copy_flag(it != Messages_.end() && !it->second.empty(), out);
  });
}

// ---- The cycle ------------------------------------------------------------------------

HRESULT GIPlixImpl::Process() {
  return com_guard([&] {
    // The restart limit counts per cycle.
    draw_restarts_ = 0;
    return RunProcessCycle();
  });
}

HRESULT GIPlixImpl::FireFirstAccess(uint8_t* flag) { return FireFixedEvent(L"On_FirstAccess", flag); }

HRESULT GIPlixImpl::FireLastAccess(uint8_t* flag) { return FireFixedEvent(L"On_LastAccess", flag); }

HRESULT GIPlixImpl::StartProcess(uint8_t* flag) {
  HRESULT hr = ParseMultipartUpload();
  if (FAILED(hr)) return hr;
  IDictionaryObject *view = nullptr, *include = nullptr;
  // The view is released if the include cannot be made, so nothing leaks and the old dictionaries
  // stay.
  if (FAILED(hr = create_dictionary(&view))) return hr;
  if (FAILED(hr = create_dictionary(&include))) {
    view->Release();
    return hr;
  }
  release(View_);
  release(Include_);
  View_ = view;
  Include_ = include;

  ISessionObject* session = intrinsics_.session;
  if (session && !Name_.empty()) {
    _bstr_t name(Name_.c_str(), static_cast<unsigned>(Name_.size()));
    _variant_t stored;
    // When nothing usable is stored under Name, a new state is made and stored. On_FirstAccess
    // fires only after the store succeeds.
    if (FAILED(session->get_Value(name.GetBSTR(), &stored)) || stored.vt != VT_UNKNOWN || !stored.punkVal) {
      IPlixSession* state = nullptr;
      if (FAILED(hr = CPlixSession::Create(&state))) return hr;
      release(plix_session_);
      plix_session_ = state;
      VARIANT value;
      VariantInit(&value);
      value.vt = VT_UNKNOWN;
      value.punkVal = state;
      hr = session->putref_Value(name.GetBSTR(), value);
      if (SUCCEEDED(hr)) hr = FireFirstAccess(flag);
      if (FAILED(hr)) return hr;
    } else {
      IPlixSession* state = nullptr;
      hr = stored.punkVal->QueryInterface(IID_NULL, reinterpret_cast<void**>(&state));
      if (FAILED(hr)) return hr;
      release(plix_session_);
      plix_session_ = state;
    }
  } else {
    // Without a session or a Name, the shared null state is used.
    release(plix_session_);
    plix_session_ = &g_NullPlixSession;
  }
  return CPlixConcept::StartProcess(flag);
}

HRESULT GIPlixImpl::EndProcess(uint8_t* flag) {
  // Base end steps run before the dictionaries are released, so they can still use View and
  // Include.
  HRESULT hr = CPlixConcept::EndProcess(flag);
  if (FAILED(hr)) return hr;
  release(View_);
  release(Include_);
  ISessionObject* session = intrinsics_.session;
  if (!session || Name_.empty()) return S_OK;
  _bstr_t name(Name_.c_str(), static_cast<unsigned>(Name_.size()));
  _variant_t stored;
  // The state is gone from the session (Abandon): its last access ends here.
  if (FAILED(session->get_Value(name.GetBSTR(), &stored)) || stored.vt != VT_UNKNOWN || !stored.punkVal)
    return FireLastAccess(flag);
  return S_OK;
}

HRESULT GIPlixImpl::StartCommand(uint8_t* flag) {
  // A command already set by a script or the property is kept. Otherwise it is read from the
  // request under the command parameter name.
  if (Command.empty()) {
    IRequestDictionary* collection = nullptr;
    HRESULT hr = request_collection(&collection);
    if (FAILED(hr)) return hr;
    if (!collection) return E_FAIL;
    std::wstring name, command;
    hr = command_parameter_name(name);
    _variant_t value;
    if (SUCCEEDED(hr)) hr = collection->get_Item(text_variant(name), &value);
    collection->Release();
    if (SUCCEEDED(hr)) hr = to_text(value, command);
    if (FAILED(hr)) return hr;
    Command = command;
  }
  return CPlixConcept::StartCommand(flag);
}

HRESULT GIPlixImpl::RunCommand(uint8_t* flag) {
  HRESULT hr = CPlixConcept::RunCommand(flag);
  if (FAILED(hr)) return hr;
  // A request without a command needs no handler.
  if (*flag == 0 && Command.empty()) *flag = 1;
  return S_OK;
}

HRESULT GIPlixImpl::EndCommand(uint8_t* flag) {
  HRESULT hr = CPlixConcept::EndCommand(flag);
  if (FAILED(hr) || Backable_) return hr;
  // A page that is not Backable advances the session's command count after each command.
  return plix_session()->IncrementCommand();
}

HRESULT GIPlixImpl::StartDraw(uint8_t* flag) {
  if (Template.empty()) Template = DefaultTemplate_;
  return CPlixConcept::StartDraw(flag);
}

HRESULT GIPlixImpl::count_draw_restart() {
  // A handler that keeps answering no would restart forever.
  if (draw_restarts_ >= 32) {
    std::wstring text = L"Template draw restarted too often.[" + Template + L"]";
    return ReportError(E_FAIL, L"Plix", text.c_str());
  }
  ++draw_restarts_;
  return S_OK;
}

HRESULT GIPlixImpl::RunDraw(uint8_t* flag) {
  // The event name follows the template: the template "list" fires "OnDrawTemplate_list".
  HRESULT hr = FireFixedEvent(L"OnDrawTemplate_" + Template, flag);
  if (FAILED(hr)) return hr;
  // A handler that leaves the flag at 0 restarts the draw from the event of whatever Template now
  // holds.
  if (*flag == 0) {
    if (FAILED(hr = count_draw_restart())) return hr;
    return RunDraw(flag);
  }
  hr = CPlixConcept::RunDraw(flag);
  if (FAILED(hr) || *flag == 1) return hr;
  // When the base step has not finished the draw, the current Template's file is drawn, if one is
  // named, and the draw is marked done.
  if (!Template.empty()) {
    _bstr_t name(Template.c_str(), static_cast<unsigned>(Template.size()));
    if (FAILED(hr = DrawTemplateFile(name.GetBSTR()))) return hr;
  }
  *flag = 1;
  return S_OK;
}

}  // namespace plix
