/*
 * Implements the PlixedTemplator. NewPlixedTemplator takes an instance from the class factory and
 * binds it to a page controller, a name prefix, the View and the Bag. DrawTag handles each tag and
 * chooses the value's source by the tag's command character. Every drawn value passes through
 * ResolveTagValue and then Write, which HTML-encodes it through the controller or the page's
 * Server. Script objects collect in scripts_ through putref_Script, and tags that name script
 * members search them from the last added back. The destructor releases the references to the
 * controller, View and Bag.
 */
#include "components/plix/plixed_templator.h"

#include "components/plix/resolve_tag_value.h"
#include "components/plix/script_lookup.h"
#include "components/plix/text_templator.h"

namespace plix {

namespace {

GClassFactory<PlixedTemplatorObject, IPlixedTemplator, true> g_plixed_templator_factory;

template <class T>
void release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// The new value gets its AddRef before the old one is released, so rebinding the same object never
// drops its count to zero in between.
template <class T>
void hold(T*& field, T* value) {
  if (value) value->AddRef();
  release(field);
  field = value;
}

}  // namespace

GIPlixedTemplatorImpl::GIPlixedTemplatorImpl() : CTemplatorConcept(kPlixedTemplatorCommandChars) {
  use_own_stream(*this);
}

GIPlixedTemplatorImpl::~GIPlixedTemplatorImpl() {
  for (IDispatch* script : scripts_) script->Release();
  SetOutput(nullptr);
  release(view_);
  release(bag_);
  release(main_);
  intrinsics_.clear();
}

HRESULT GIPlixedTemplatorImpl::InjectIntrinsics(IUnknown* object, IGetContextProperties* context) {
  // The object passed in is the factory's object, so the double cast reaches the implementation
  // whose intrinsics_ are filled from the page context.
  auto* self = static_cast<PlixedTemplatorObject*>(static_cast<IPlixedTemplator*>(object));
  return read_intrinsics(context, self->intrinsics_);
}

void GIPlixedTemplatorImpl::Bind(IPlix* main, const wchar_t* prefix, IDictionaryObject* view,
                                 IDictionaryObject* bag) {
  hold(main_, main);
  // A null prefix becomes empty, and CallFunction then looks up the tag's name unchanged.
  name_ = prefix ? prefix : L"";
  hold(view_, view);
  hold(bag_, bag);
}

HRESULT GIPlixedTemplatorImpl::putref_Script(IDispatch* script) { return add_script(scripts_, script); }

HRESULT GIPlixedTemplatorImpl::get_Script(IDispatch** out) { return last_script(scripts_, out); }

HRESULT GIPlixedTemplatorImpl::get_Main(IDispatch** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // An unbound templator reports E_FAIL rather than handing out a null controller.
  if (!main_) return E_FAIL;
  return main_->QueryInterface(IID_IPlix, reinterpret_cast<void**>(out));
}

HRESULT GIPlixedTemplatorImpl::putref_Stream(IUnknown* stream) { return SetOutput(stream); }

HRESULT GIPlixedTemplatorImpl::get_Stream(IUnknown** out) { return GetOutput(out); }

HRESULT GIPlixedTemplatorImpl::ProcessTemplateFile(BSTR path, BSTR charset) {
  return render_text_file(*this, path, charset);
}

HRESULT GIPlixedTemplatorImpl::ProcessTemplate(BSTR text) {
  return com_guard([&] { return RenderTemplateText(text); });
}

HRESULT GIPlixedTemplatorImpl::Write(BSTR text, VARIANT_BOOL encode) {
  // This only checks that an output sink is set; the reference GetOutput added is given back at
  // once.
  IUnknown* sink = nullptr;
  GetOutput(&sink);
  if (!sink) return E_FAIL;
  sink->Release();
  // Unencoded or empty text goes out unchanged, without asking for an encoder.
  if (!encode || SysStringLen(text) == 0) return CTemplatorConcept::Write(text);
  // The controller's own encoder when it asks for it, else the page's Server.
  VARIANT_BOOL self_encode = VARIANT_FALSE;
  // If get_SelfEncode fails, self_encode stays false and the Server path is taken.
  if (main_) main_->get_SelfEncode(&self_encode);
  BSTR encoded = nullptr;
  HRESULT hr;
  if (self_encode == VARIANT_TRUE)
    hr = main_->HTMLEncode(text, &encoded);
  else if (intrinsics_.server)
    hr = static_cast<IServer*>(intrinsics_.server)->HTMLEncode(text, &encoded);
  else
    hr = E_FAIL;
  // With neither encoder available, E_FAIL returns and nothing is written.
  if (FAILED(hr)) return hr;
  hr = CTemplatorConcept::Write(encoded);
  SysFreeString(encoded);
  // Success codes from the base Write are folded into S_OK.
  return FAILED(hr) ? hr : S_OK;
}

HRESULT GIPlixedTemplatorImpl::Flush(BSTR* out) { return flush_stream_sink(*this, out); }

HRESULT GIPlixedTemplatorImpl::DrawValue(VARIANT& value, const TemplateTag& tag, bool encode) {
  // The parameters navigate the value before drawing; because null_is_empty is false, a value that
  // cannot become text fails the tag.
  HRESULT hr = ResolveTagValue(value, tag.params, false);
  if (FAILED(hr)) return hr;
  return Write(value.vt == VT_BSTR ? value.bstrVal : nullptr, encode ? VARIANT_TRUE : VARIANT_FALSE);
}

HRESULT GIPlixedTemplatorImpl::CallFunction(const TemplateTag& tag) {
  // The templator's prefix joins the tag name: prefix "Menu_" with tag "Click" looks up
  // "Menu_Click".
  std::wstring name = name_ + tag.name;
  IDispatch* script = nullptr;
  DISPID id = DISPID_UNKNOWN;
  if (FAILED(find_script_member(scripts_, name.c_str(), &script, &id)))
    return ReportError(E_FAIL, L"PlixedTemplator", (L"Event '" + name + L"' not found.").c_str());
  _variant_t ignored;
  // The script receives the templator itself and the tag's parameters; its return value is
  // dropped.
  HRESULT hr = call_with_parameters(script, id, static_cast<IPlixedTemplator*>(this), tag.params, &ignored);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT GIPlixedTemplatorImpl::DrawScriptValue(const TemplateTag& tag, bool encode) {
  IDispatch* script = nullptr;
  DISPID id = DISPID_UNKNOWN;
  // Unlike CallFunction, no prefix is added here: the tag name is looked up unchanged.
  HRESULT hr = find_script_member(scripts_, tag.name.c_str(), &script, &id);
  if (FAILED(hr)) return hr;
  _variant_t value;
  hr = read_script_property(script, id, &value);
  if (SUCCEEDED(hr)) return DrawValue(value, tag, encode);
  // A procedure that will not be read as a property is called instead; its
  // parameters went to the call, so the result is not navigated.
  if (hr != DISP_E_MEMBERNOTFOUND) return hr;
  // The failed property read may have left something in value, so it is cleared before the call
  // fills it.
  value.Clear();
  hr = call_with_parameters(script, id, static_cast<IPlixedTemplator*>(this), tag.params, &value);
  if (FAILED(hr)) return hr;
  _variant_t text;
  // The call's result is converted directly, and a result that will not convert fails the tag.
  hr = VariantChangeType(&text, &value, 0, VT_BSTR);
  if (FAILED(hr)) return hr;
  return Write(text.bstrVal, encode ? VARIANT_TRUE : VARIANT_FALSE);
}

HRESULT GIPlixedTemplatorImpl::DrawTag(const TemplateTag& tag) {
  _variant_t value;
  _bstr_t name(tag.name.c_str(), static_cast<unsigned>(tag.name.size()));
  // The tag name is the key into a bound dictionary; an unbound View or Bag fails the tag with
  // E_FAIL.
  auto dictionary_row = [&](IDictionaryObject* dictionary, bool encode) -> HRESULT {
    if (!dictionary) return E_FAIL;
    _variant_t key(name);
    HRESULT hr = dictionary->ReadItem(&key, &value);
    return FAILED(hr) ? hr : DrawValue(value, tag, encode);
  };
  auto session = static_cast<ISessionObject*>(intrinsics_.session);
  auto application = static_cast<IApplicationObject*>(intrinsics_.application);
  auto request = static_cast<IRequest*>(intrinsics_.request);
  // Sources come in pairs: the first character of each pair HTML-encodes and the second writes
  // raw. For example, '*' encodes a View row and '/' does not.
  switch (tag.command) {
    case L'%':
      return CallFunction(tag);
    case L';':
      return DrawScriptValue(tag, true);
    case L':':
      return DrawScriptValue(tag, false);
    case L'*':
      return dictionary_row(view_, true);
    case L'/':
      return dictionary_row(view_, false);
    case L'&':
      return dictionary_row(bag_, true);
    case L'|':
      return dictionary_row(bag_, false);
    case L'=':
    case L'~': {
      if (!session) return E_FAIL;
      HRESULT hr = session->get_Value(name.GetBSTR(), &value);
      return FAILED(hr) ? hr : DrawValue(value, tag, tag.command == L'=');
    }
    case L'+':
    case L'-': {
      if (!application) return E_FAIL;
      HRESULT hr = application->get_Value(name.GetBSTR(), &value);
      return FAILED(hr) ? hr : DrawValue(value, tag, tag.command == L'+');
    }
    case L'$':
    case L'\\': {
      if (!request) return E_FAIL;
      IDispatch* item = nullptr;
      HRESULT hr = request->get_Item(name.GetBSTR(), &item);
      if (FAILED(hr)) return hr;
      // The item's reference moves into value, and _variant_t clears it when value goes out of
      // scope.
      value.vt = VT_DISPATCH;
      value.pdispVal = item;
      return DrawValue(value, tag, tag.command == L'$');
    }
    // Any other command character draws nothing and succeeds.
    default:
      return S_OK;
  }
}

HRESULT NewPlixedTemplator(IPlix* main, BSTR prefix, IDictionaryObject* view, IDictionaryObject* bag,
                           IDispatch** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  IPlixedTemplator* templator = nullptr;
  // On failure out stays null.
  HRESULT hr = g_plixed_templator_factory.CreateInstance(nullptr, IID_IPlixedTemplator,
                                                         reinterpret_cast<void**>(&templator));
  if (FAILED(hr)) return hr;
  // The factory's IPlixedTemplator pointer refers to a PlixedTemplatorObject, so the cast reaches
  // Bind; the creation reference passes to the caller through out.
  static_cast<PlixedTemplatorObject*>(templator)->Bind(main, prefix, view, bag);
  *out = templator;
  return S_OK;
}

}  // namespace plix
