// What the page controller draws for each tag of its templates, and its
// built-in "%" events.
#include "components/plix/page_controller.h"

#include "components/plix/script_lookup.h"
#include "components/plix/wide_text.h"
#include "components/plix/resolve_tag_value.h"

namespace plix {

namespace {


// Coerces any VARIANT to a BSTR using the COM conversion rules. On failure it returns the
// conversion error and leaves `out` unchanged.
HRESULT to_text(const VARIANT& value, std::wstring& out) {
  _variant_t text;
  HRESULT hr = VariantChangeType(&text, &value, 0, VT_BSTR);
  if (FAILED(hr)) return hr;
  out = text_of(text.bstrVal);
  return S_OK;
}

// Every text error raised in this file leaves with E_FAIL. DrawTag does not report E_FAIL again,
// so each message is reported only once.
HRESULT report(const std::wstring& text) { return ReportError(E_FAIL, L"Plix", text.c_str()); }

// For the event "OnDraw__Input", the text reads "Invalid OnDraw__Input param length.".
HRESULT bad_length(const std::wstring& event) { return report(L"Invalid " + event + L" param length."); }

// Compares through VarCmp with flags 0 and locale 0, so equality follows the COM comparison rules
// rather than a plain code-unit match of the two strings.
bool texts_equal(const std::wstring& a, const std::wstring& b) {
  _variant_t left = text_variant(a), right = text_variant(b);
  return VarCmp(&left, &right, 0, 0) == VARCMP_EQ;
}

// Whether the value, or one element of an array value, equals the text;
// `comparable` is false when a plain value cannot become text.
bool value_matches(const VARIANT& value, const std::wstring& compare, bool& comparable) {
  comparable = true;
  // For an array, only dimension 1 is walked. Elements that cannot be read or turned into text are
  // skipped and `comparable` stays true, so an array without a match takes the "not equal" branch.
  // With bounds 0..2 the loop tries three elements; an empty array (upper = lower − 1) tries none.
  if (value.vt & VT_ARRAY) {
    SAFEARRAY* array = (value.vt & VT_BYREF) ? (value.pparray ? *value.pparray : nullptr) : value.parray;
    long lower = 0, upper = -1;
    if (!array || FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper)))
      return false;
    for (long i = lower; i <= upper; ++i) {
      _variant_t element;
      long index = i;
      if (FAILED(SafeArrayGetElement(array, &index, &element))) continue;
      std::wstring text;
      if (SUCCEEDED(to_text(element, text)) && texts_equal(text, compare)) return true;
    }
    return false;
  }
  std::wstring text;
  // Only a plain value that cannot become text clears `comparable`. The input events then draw
  // neither branch and return S_OK.
  if (FAILED(to_text(value, text))) {
    comparable = false;
    return false;
  }
  return texts_equal(text, compare);
}

// Both tables are indexed by static_cast<int>(family). By the event names below, the plain keys go
// with Bag, the V keys with View and the P keys with Script, so each entry's position must equal
// its family's numeric value.
const wchar_t* const kNameKeys[] = {L"_Input_Name", L"_InputV_Name", L"_InputP_Name"};
const wchar_t* const kValueKeys[] = {L"_Input_Value", L"_InputV_Value", L"_InputP_Value"};

// Only draw_data_tag consults this. There '*', '=', '+' and '&' write encoded, while their
// partners '/', '~', '-' and '|' write raw. The other handlers decide encoding themselves.
bool is_encoded(wchar_t command) {
  switch (command) {
    case L';':
    case L'*':
    case L'=':
    case L'+':
    case L'$':
    case L'&':
    case L'!':
      return true;
    default:
      return false;
  }
}

}  // namespace

// Each pair of commands shares one handler and differs only in whether the output is encoded. A
// failure other than E_FAIL is reported once more with the tag text, so the error names the tag
// that caused it.
HRESULT GIPlixImpl::DrawTag(const TemplateTag& tag) {
  HRESULT hr = com_guard([&]() -> HRESULT {
    switch (tag.command) {
      case L'%':
        return draw_event_tag(tag);
      case L';':
      case L':':
        return draw_script_tag(tag);
      case L'*':
      case L'/':
      case L'=':
      case L'~':
      case L'+':
      case L'-':
      case L'&':
      case L'|':
        return draw_data_tag(tag);
      case L'$':
      case L'\\':
        return draw_request_tag(tag);
      case L'!':
      case L'?':
        return draw_command_tag(tag);
      case L'`':
      case L'@':
        return draw_include_tag(tag);
      default:
        return S_OK;  // not one of ours: draws nothing
    }
  });
  // E_FAIL was reported where it arose, or carries no text.
  if (FAILED(hr) && hr != E_FAIL) {
    // For command '=' and name "user" the reported text is "[(#=user#)]".
    std::wstring text = L"[(#" + std::wstring(1, tag.command) + tag.name + L"#)]";
    ReportError(hr, L"Plix", text.c_str());
  }
  return hr;
}

// The command picks the source: '*' and '/' read the view, '&' and '|' the bag, '=' and '~' the
// session, and the default ('+', '-') the application. The value is then resolved against the
// tag's parameters and written from its bstrVal.
HRESULT GIPlixImpl::draw_data_tag(const TemplateTag& tag) {
  _variant_t key = text_variant(tag.name), value;
  HRESULT hr;
  switch (tag.command) {
    case L'*':
    case L'/':
      // A missing view, session or application fails with bare E_FAIL, which DrawTag does not
      // report.
      if (!View_) return E_FAIL;
      hr = View_->ReadItem(&key, &value);
      break;
    case L'&':
    case L'|': {
      IDictionaryObject* bag = nullptr;
      // The reference get_bag returns is released right after the single read.
      if (FAILED(hr = get_bag(&bag))) return hr;
      hr = bag->ReadItem(&key, &value);
      bag->Release();
      break;
    }
    case L'=':
    case L'~':
      if (!intrinsics_.session) return E_FAIL;
      hr = intrinsics_.session->get_Value(key.bstrVal, &value);
      break;
    default:
      if (!intrinsics_.application) return E_FAIL;
      hr = intrinsics_.application->get_Value(key.bstrVal, &value);
      break;
  }
  if (FAILED(hr)) return hr;
  if (FAILED(hr = ResolveTagValue(value, tag.params, NullIsEmpty_))) return hr;
  return Write(value.bstrVal, is_encoded(tag.command) ? VARIANT_TRUE : VARIANT_FALSE);
}

// The first collection whose item holds at least one value wins; otherwise
// the item read last counts.
HRESULT GIPlixImpl::request_item(const std::wstring& name, VARIANT* out) {
  // Collections are searched in this order: server variables, query string, form, the upload form,
  // cookies, then client certificate.
  IRequest* request = intrinsics_.request;
  if (!request) return E_FAIL;
  _variant_t key = text_variant(name);
  // Each successful read replaces *out, and the search stops only at an item that exposes
  // IStringList with a count above 0. For example, if the query string's item has 0 values and the
  // form's has 2, *out holds the form's item; if no item has values, *out holds the last item
  // read. With nothing read at all, S_OK still returns and *out stays as passed in.
  for (int which = 0; which < 6; ++which) {
    IRequestDictionary* collection = nullptr;
    switch (which) {
      case 0:
        request->get_ServerVariables(&collection);
        break;
      case 1:
        request->get_QueryString(&collection);
        break;
      case 2:
        request->get_Form(&collection);
        break;
      case 3:
        // The AddRef lets the shared Release below balance this reference like the ones the
        // Request getters return.
        if (upload_form_) {
          upload_form_->AddRef();
          collection = upload_form_;
        }
        break;
      case 4:
        request->get_Cookies(&collection);
        break;
      default:
        request->get_ClientCertificate(&collection);
        break;
    }
    if (!collection) continue;
    _variant_t item;
    HRESULT hr = collection->get_Item(key, &item);
    collection->Release();
    if (FAILED(hr)) continue;
    // Frees the item kept from an earlier pass before it is overwritten.
    VariantClear(out);
    *out = item.Detach();
    if (out->vt != VT_DISPATCH || !out->pdispVal) continue;
    IStringList* values = nullptr;
    if (FAILED(out->pdispVal->QueryInterface(IID_IStringList, reinterpret_cast<void**>(&values)))) continue;
    int32_t count = 0;
    bool accepted = SUCCEEDED(values->get_Count(&count)) && count > 0;
    values->Release();
    if (accepted) break;
  }
  return S_OK;
}

HRESULT GIPlixImpl::draw_request_tag(const TemplateTag& tag) {
  _variant_t value;
  HRESULT hr = request_item(tag.name, &value);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = ResolveTagValue(value, tag.params, NullIsEmpty_))) return hr;
  return Write(value.bstrVal, tag.command == L'$' ? VARIANT_TRUE : VARIANT_FALSE);
}

// ';' encodes and ':' writes raw. The member is first read as a property; only
// DISP_E_MEMBERNOTFOUND falls through to calling it as a procedure, and any other read failure is
// returned.
HRESULT GIPlixImpl::draw_script_tag(const TemplateTag& tag) {
  VARIANT_BOOL encode = tag.command == L';' ? VARIANT_TRUE : VARIANT_FALSE;
  ScriptMemberRef ref;
  HRESULT hr = FindScriptMember(scripts, tag.name.c_str(), ref);
  if (FAILED(hr)) return hr;
  hr = read_script_property(ref.script, ref.id, &ref.result);
  if (SUCCEEDED(hr)) {
    if (FAILED(hr = ResolveTagValue(ref.result, tag.params, NullIsEmpty_))) return hr;
    return Write(ref.result.bstrVal, encode);
  }
  if (hr != DISP_E_MEMBERNOTFOUND) return hr;
  // A procedure: call it with the parameters as its arguments.
  VariantClear(&ref.result);
  hr = call_with_parameters(ref.script, ref.id, owner, tag.params, &ref.result);
  if (FAILED(hr)) return hr;
  std::wstring text;
  hr = to_text(ref.result, text);
  // A procedure result that cannot become text draws as empty when NullIsEmpty_ is set; otherwise
  // the conversion error is returned.
  if (FAILED(hr)) {
    if (!NullIsEmpty_) return hr;
    text.clear();
  }
  return write_text(text, encode == VARIANT_TRUE);
}

// '!' encodes and '?' writes raw. An empty tag name draws the command parameter's name itself
// instead of a link.
HRESULT GIPlixImpl::draw_command_tag(const TemplateTag& tag) {
  bool encode = tag.command == L'!';
  if (tag.name.empty()) {
    std::wstring name;
    HRESULT hr = command_parameter_name(name);
    if (FAILED(hr)) return hr;
    return write_text(name, encode);
  }
  _bstr_t command(tag.name.c_str(), static_cast<unsigned>(tag.name.size()));
  BSTR link = nullptr;
  // ToCommand allocates `link`, which is freed after Write whether or not the write succeeded.
  HRESULT hr = ToCommand(command.GetBSTR(), &link);
  if (FAILED(hr)) return hr;
  hr = Write(link, encode ? VARIANT_TRUE : VARIANT_FALSE);
  SysFreeString(link);
  return hr;
}

// '`' draws the template named by the tag directly. '@' looks the name up in Include_; an absent
// or non-text entry draws nothing and still returns S_OK.
HRESULT GIPlixImpl::draw_include_tag(const TemplateTag& tag) {
  if (tag.command == L'`') {
    _bstr_t name(tag.name.c_str(), static_cast<unsigned>(tag.name.size()));
    return DrawTemplate(name.GetBSTR());
  }
  if (!Include_) return E_FAIL;
  _variant_t key = text_variant(tag.name), value;
  if (FAILED(Include_->ReadItem(&key, &value)) || value.vt != VT_BSTR) return S_OK;
  return DrawTemplate(value.bstrVal);
}

HRESULT GIPlixImpl::draw_event_tag(const TemplateTag& tag) {
  // The event name is draw_prefix_ followed by the tag name, and both script members and built-ins
  // are matched against this full name.
  std::wstring event = draw_prefix_ + tag.name;
  // Any lookup failure only moves on to the next script.
  const auto& items = scripts.items();
  // Scripts are searched from the last added to the first. Only the first script that knows the
  // name is called and its return value is dropped, so a later script overrides an earlier one.
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    DISPID id = -1;
    LPOLESTR names[1] = {const_cast<LPOLESTR>(event.c_str())};
    if (FAILED((*it)->GetIDsOfNames(IID_NULL, names, 1, 0x800, &id))) continue;
    _variant_t result;
    HRESULT hr = call_with_parameters(*it, id, owner, tag.params, &result);
    return FAILED(hr) ? hr : S_OK;
  }
  // Built-ins are reached only when no script defines the event, so a script member of the same
  // name replaces a built-in.
  return run_builtin_event(event, tag);
}

HRESULT GIPlixImpl::run_builtin_event(const std::wstring& event, const TemplateTag& tag) {
  static const struct {
    const wchar_t* name;
    int kind;  // 0 default, 1 input, 2 selected
    InputFamily family;
  } kInputEvents[] = {
      {L"OnDraw__InputDefault", 0, InputFamily::Bag},      {L"OnDraw__InputDefaultV", 0, InputFamily::View},
      {L"OnDraw__InputDefaultP", 0, InputFamily::Script},  {L"OnDraw__Input", 1, InputFamily::Bag},
      {L"OnDraw__InputV", 1, InputFamily::View},           {L"OnDraw__InputP", 1, InputFamily::Script},
      {L"OnDraw__Input_Default", 2, InputFamily::Bag},     {L"OnDraw__InputV_Default", 2, InputFamily::View},
      {L"OnDraw__InputP_Default", 2, InputFamily::Script},
  };
  // A name selects its kind and family. For example, "OnDraw__InputV_Default" goes to
  // input_selected_event with the View family.
  for (const auto& e : kInputEvents) {
    if (event != e.name) continue;
    if (e.kind == 0) return input_default_event(e.family, event, tag);
    if (e.kind == 1) return input_event(e.family, event, tag);
    return input_selected_event(e.family, event, tag);
  }
  if (event == L"OnDraw__Message") return message_event(tag);
  if (event == L"OnDraw__Message_Text") return message_text_event(tag);
  return report(L"Event '" + event + L"' not found.");
}

// Bag and View read the item stored under `key`, while Script treats `key` as a script property
// name and reads that property.
HRESULT GIPlixImpl::read_family_value(InputFamily family, const std::wstring& key, VARIANT* out) {
  _variant_t k = text_variant(key);
  switch (family) {
    case InputFamily::Bag: {
      IDictionaryObject* bag = nullptr;
      HRESULT hr = get_bag(&bag);
      if (FAILED(hr)) return hr;
      hr = bag->ReadItem(&k, out);
      bag->Release();
      return hr;
    }
    case InputFamily::View:
      if (!View_) return E_FAIL;
      return View_->ReadItem(&k, out);
    default: {
      ScriptMemberRef ref;
      HRESULT hr = FindScriptMember(scripts, key.c_str(), ref);
      if (FAILED(hr)) return hr;
      return read_script_property(ref.script, ref.id, out);
    }
  }
}

HRESULT GIPlixImpl::input_default_event(InputFamily family, const std::wstring& event, const TemplateTag& tag) {
  // Parameters are: key, comparison text, template if equal, template otherwise. With {"color",
  // "red", "A", "B"}, a "color" value equal to "red" renders "A" and any other value renders "B".
  if (tag.params.size() != 4) return bad_length(event);
  _variant_t value;
  HRESULT hr = read_family_value(family, tag.params[0], &value);
  if (FAILED(hr)) return hr;
  bool comparable;
  bool equal = value_matches(value, tag.params[1], comparable);
  if (!comparable) return S_OK;
  return render(equal ? tag.params[2] : tag.params[3]);
}

// Parameters are {name, template} or {name, value, template}. The name is stored under the
// family's _Name key, and the _Value key is filled only if the view lacks it. The last parameter
// is rendered with both keys in place, which is where input_selected_event reads them; both keys
// are removed afterwards.
HRESULT GIPlixImpl::input_event(InputFamily family, const std::wstring& event, const TemplateTag& tag) {
  if (tag.params.size() != 2 && tag.params.size() != 3) return bad_length(event);
  if (!View_) return E_FAIL;
  const int f = static_cast<int>(family);
  _variant_t name_key = text_variant(kNameKeys[f]), value_key = text_variant(kValueKeys[f]);
  _variant_t key = text_variant(tag.params[0]);
  HRESULT hr = View_->StoreItem(&name_key, &key);
  if (FAILED(hr)) return hr;
  VARIANT_BOOL present = VARIANT_FALSE;
  if (FAILED(hr = View_->HasItem(&value_key, &present))) return hr;
  if (!present) {
    _variant_t value;
    // With two parameters the value is the family's own value for the name. With a non-empty
    // middle parameter it is that text. With an empty one, the family's counter for that name is
    // incremented, so each such draw gets the next number.
    if (tag.params.size() == 2) {
      hr = read_family_value(family, tag.params[0], &value);
    } else if (!tag.params[1].empty()) {
      value = text_variant(tag.params[1]);
    } else {
      // Counters are numbers that draw as text.
      int32_t& counter = InputCounters_[f][tag.params[0]];
      ++counter;
      value.vt = VT_I4;
      value.llVal = counter;
    }
    // A failed read skips the store and is returned.
    if (SUCCEEDED(hr)) hr = View_->StoreItem(&value_key, &value);
    if (FAILED(hr)) return hr;
  }
  if (FAILED(hr = render(tag.params.back()))) return hr;
  // The view's own scripts may have removed them while the template drew: a
  // missing key (0x800A802B) is no failure here.
  constexpr HRESULT kElementNotFound = static_cast<HRESULT>(0x800A802Bu);
  hr = View_->RemoveItem(&name_key);
  if (FAILED(hr) && hr != kElementNotFound) return hr;
  hr = View_->RemoveItem(&value_key);
  return hr == kElementNotFound ? S_OK : hr;
}

HRESULT GIPlixImpl::input_selected_event(InputFamily family, const std::wstring& event, const TemplateTag& tag) {
  // Parameters are {template otherwise, template if equal}, the reverse of the default event. The
  // name and comparison value are those left in the view by an enclosing input event; without one,
  // the first ReadItem fails.
  if (tag.params.size() != 2) return bad_length(event);
  if (!View_) return E_FAIL;
  const int f = static_cast<int>(family);
  _variant_t name_key = text_variant(kNameKeys[f]), value_key = text_variant(kValueKeys[f]);
  _variant_t key_value, current, compare_value;
  HRESULT hr = View_->ReadItem(&name_key, &key_value);
  if (FAILED(hr)) return hr;
  std::wstring key, compare;
  if (FAILED(hr = to_text(key_value, key))) return hr;
  if (FAILED(hr = read_family_value(family, key, &current))) return hr;
  if (FAILED(hr = View_->ReadItem(&value_key, &compare_value))) return hr;
  if (FAILED(hr = to_text(compare_value, compare))) return hr;
  bool comparable;
  bool equal = value_matches(current, compare, comparable);
  if (!comparable) return S_OK;
  return render(equal ? tag.params[1] : tag.params[0]);
}

HRESULT GIPlixImpl::message_event(const TemplateTag& tag) {
  const auto& p = tag.params;
  std::wstring key, item;
  const std::wstring* none = nullptr;
  // One parameter uses the message key "". Two parameters give key and item template. A third
  // gives the template drawn when the key has no messages.
  switch (p.size()) {
    case 1:
      item = p[0];
      break;
    case 2:
      key = p[0], item = p[1];
      break;
    case 3:
      key = p[0], item = p[1], none = &p[2];
      break;
    default:
      return report(L"Invalid OnDraw__Message param length.");
  }
  auto found = Messages_.find(key);
  if (found == Messages_.end() || found->second.empty()) return none ? render(*none) : S_OK;
  // A handler drawn here may add messages: the loop walks a copy.
  const std::vector<_variant_t> messages = found->second;
  for (const _variant_t& message : messages) {
    // Each pass sets a fresh copy as the current message and restores the outer one afterwards, so
    // message events nested inside `item` see their own message and the outer one is intact after.
    _variant_t* outer = CurrentMessage_;
    CurrentMessage_ = new _variant_t(message);
    HRESULT hr = render(item);
    delete CurrentMessage_;
    CurrentMessage_ = outer;
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT GIPlixImpl::message_text_event(const TemplateTag& tag) {
  // Outside message_event there is no current message, and this fails with bare E_FAIL.
  if (!CurrentMessage_) return E_FAIL;
  // A text message renders as a template. Any other message is taken as a 1-based parameter index:
  // message 2 with parameters {"a", "b", "c"} renders "b", while 0 or 4 is reported as a bad
  // length.
  if (CurrentMessage_->vt == VT_BSTR) return render(text_of(CurrentMessage_->bstrVal));
  _variant_t number;
  HRESULT hr = VariantChangeType(&number, CurrentMessage_, 0, VT_I4);
  if (FAILED(hr)) return hr;
  if (number.llVal < 1 || number.llVal > static_cast<int64_t>(tag.params.size()))
    return report(L"Invalid OnDraw__Message_Text param length.");
  return render(tag.params[static_cast<size_t>(number.llVal - 1)]);
}

}  // namespace plix
