/*
 * Implements the text templator. Its output goes by default to a stream of its own, and scripts
 * added through Script supply the values. Each tag with no command character is drawn from those
 * scripts; a tag whose first character is a space, tab or line break has a command and is skipped
 * as a comment. Templates come as text or from a file read with a charset, and both are rendered
 * directly. Flush reads back what was written, but only while that own stream is the sink.
 */
#include "components/plix/text_templator.h"

#include "components/plix/resolve_tag_value.h"
#include "components/plix/script_lookup.h"
#include "components/plix/stream_text.h"
#include "kel/com_guard.h"

namespace plix {

void use_own_stream(CTemplatorConcept& engine) {
  // Output goes to a stream of its own until a script sets another; without
  // the stream component there is no output until then.
  IStreamObject* stream = nullptr;
  if (SUCCEEDED(new_open_stream(&stream))) {
    engine.SetOutput(stream);
    stream->Release();
  }
}

HRESULT add_script(ScriptItems& scripts, IDispatch* script) {
  if (!script) return E_INVALIDARG;
  return com_guard([&]() -> HRESULT {
    keep_script(scripts, script);
    return S_OK;
  });
}

HRESULT last_script(const ScriptItems& scripts, IDispatch** out) {
  if (!out) return E_POINTER;
  *out = scripts.empty() ? nullptr : scripts.back();
  if (*out) (*out)->AddRef();
  return S_OK;
}

TextTemplatorImpl::TextTemplatorImpl() : CTemplatorConcept(kTextTemplatorCommandChars) { use_own_stream(*this); }

TextTemplatorImpl::~TextTemplatorImpl() {
  // Each kept script holds a reference, which is released here before the sink is detached.
  for (IDispatch* script : scripts_) script->Release();
  SetOutput(nullptr);
}

HRESULT TextTemplatorImpl::putref_Script(IDispatch* script) { return add_script(scripts_, script); }

HRESULT TextTemplatorImpl::get_Script(IDispatch** out) { return last_script(scripts_, out); }

HRESULT TextTemplatorImpl::putref_Stream(IUnknown* stream) { return SetOutput(stream); }

HRESULT TextTemplatorImpl::get_Stream(IUnknown** out) { return GetOutput(out); }

HRESULT render_text_file(CTemplatorConcept& engine, BSTR path, BSTR charset) {
  BSTR text = nullptr;
  HRESULT hr = ReadTextFile(path, charset, &text);
  if (FAILED(hr)) return hr;
  hr = com_guard([&] { return engine.RenderTemplateText(text); });
  SysFreeString(text);
  // Any success code becomes S_OK, S_FALSE from rendering for example; the file text is freed
  // either way.
  return FAILED(hr) ? hr : S_OK;
}

HRESULT TextTemplatorImpl::ProcessTemplateFile(BSTR path, BSTR charset) {
  return render_text_file(*this, path, charset);
}

HRESULT TextTemplatorImpl::ProcessTemplate(BSTR text) {
  return com_guard([&] { return RenderTemplateText(text); });
}

HRESULT TextTemplatorImpl::Write(BSTR text) { return CTemplatorConcept::Write(text); }

HRESULT flush_stream_sink(CTemplatorConcept& engine, BSTR* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  IStreamObject* stream = engine.StreamSink();
  if (!stream) return E_FAIL;
  // Rewinds first, so the text read is everything written to the stream and not what lies after
  // the write position. Once Stream names any other output, this fails with E_FAIL.
  HRESULT hr = stream->put_Position(0);
  if (SUCCEEDED(hr)) hr = stream->ReadText(-1, out);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT TextTemplatorImpl::Flush(BSTR* out) { return flush_stream_sink(*this, out); }

HRESULT TextTemplatorImpl::WriteValue(VARIANT& value) {
  // A BSTR is written as it is; any other type is converted first, so a VT_I4 of 42 becomes "42".
  // A failed conversion is returned without writing anything.
  if (value.vt == VT_BSTR) return CTemplatorConcept::Write(value.bstrVal);
  VARIANT text;
  VariantInit(&text);
  HRESULT hr = VariantChangeType(&text, &value, 0, VT_BSTR);
  if (SUCCEEDED(hr)) hr = CTemplatorConcept::Write(text.bstrVal);
  VariantClear(&text);
  return hr;
}

HRESULT TextTemplatorImpl::DrawTag(const TemplateTag& tag) {
  if (tag.command != 0) return S_OK;  // a comment
  _variant_t value;
  IDispatch* script = nullptr;
  DISPID id = DISPID_UNKNOWN;
  if (SUCCEEDED(find_script_member(scripts_, tag.name.c_str(), &script, &id))) {
    // Reads the member as a property first, then lets ResolveTagValue apply the tag's parameters
    // to the value before it is written.
    HRESULT hr = read_script_property(script, id, &value);
    if (SUCCEEDED(hr)) {
      hr = ResolveTagValue(value, tag.params, false);
      return FAILED(hr) ? hr : WriteValue(value);
    }
    // A procedure that will not be read as a property is called instead.
    if (hr != DISP_E_MEMBERNOTFOUND) return hr;
    value.Clear();
    // The templator itself is passed to the call, along with the tag's parameters.
    hr = call_with_parameters(script, id, static_cast<ITextTemplator*>(this), tag.params, &value);
    return FAILED(hr) ? hr : WriteValue(value);
  }
  // No script knows the name: ask their default members with it as the key,
  // so a dictionary or collection can serve as a source of names.
  HRESULT hr = DISP_E_UNKNOWNNAME;
  _bstr_t key(tag.name.c_str(), static_cast<unsigned>(tag.name.size()));
  // Tries the latest script first, and the first default member that succeeds wins. When all fail,
  // the error from the earliest script is returned; with no scripts, DISP_E_UNKNOWNNAME.
  for (auto it = scripts_.rbegin(); it != scripts_.rend(); ++it) {
    VARIANT argument;
    VariantInit(&argument);
    argument.vt = VT_BSTR;
    // The argument borrows key's string and is never cleared, so key stays its only owner.
    argument.bstrVal = key.GetBSTR();
    DISPPARAMS params = {&argument, nullptr, 1, 0};
    // Cleared before each call, so a value left by a failed Invoke is not carried into the next
    // one.
    value.Clear();
    // DISPID 0 is the default member, called here with one positional argument and no named ones.
    hr = (*it)->Invoke(0, IID_NULL, kScriptLcid, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &params, &value, nullptr,
                       nullptr);
    if (SUCCEEDED(hr)) return WriteValue(value);
  }
  return hr;
}

}  // namespace plix
