// Stand-ins for the page's intrinsic objects as a component sees them through
// their typed interfaces, and script objects that record the calls made to
// them. Each is published the way the script host publishes the real ones.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kel.h"
#include "kel/asp_interfaces.h"
#include "tests/plix/asp_stubs.h"

namespace plix_test {

// IUnknown and IDispatch for a stand-in: counted, answering its own IID.
template <class Iface>
class Fake : public Iface {
public:
  // iid_ is the one interface id besides IUnknown and IDispatch the double answers to.
  explicit Fake(const IID& iid) : iid_(iid) {}
  virtual ~Fake() = default;
  // A null out pointer gives E_POINTER; every accepted IID yields the same pointer with one
  // reference added.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid != IID_IUnknown && riid != IID_IDispatch && riid != iid_) return E_NOINTERFACE;
    *ppv = static_cast<Iface*>(this);
    this->AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs_); }
  // The count starts at 1 for the creator; the release that brings it to 0 deletes through the
  // virtual destructor, so derived members are freed too.
  ULONG Release() override {
    long left = --refs_;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  // No names resolve, so late-bound callers reach a double only through DISPID 0 where Invoke is
  // overridden.
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }

private:
  long refs_ = 1;
  IID iid_;
};

// Converts any VARIANT to text; a failed conversion gives the marker "<?>" and a null BSTR an
// empty text.
inline std::wstring text_of(const VARIANT& v) {
  _variant_t t;
  if (FAILED(VariantChangeType(&t, &v, 0, VT_BSTR))) return L"<?>";
  return t.bstrVal ? std::wstring(t.bstrVal, SysStringLen(t.bstrVal)) : std::wstring();
}

// The values of one query-string or form item.
class FakeStringList final : public Fake<IStringList> {
public:
  explicit FakeStringList(std::vector<std::wstring> values) : Fake(IID_IStringList), values_(std::move(values)) {}
  // Indexes run from 1 to the count; e.g. with {"a", "b"} index 2 gives "b", and 0 or 3 give
  // DISP_E_BADINDEX.
  HRESULT get_Item(VARIANT index, VARIANT* value) override {
    _variant_t n;
    if (FAILED(VariantChangeType(&n, &index, 0, VT_I4))) return DISP_E_TYPEMISMATCH;
    if (n.llVal < 1 || n.llVal > static_cast<long long>(values_.size())) return DISP_E_BADINDEX;
    VariantInit(value);
    value->vt = VT_BSTR;
    value->bstrVal = SysAllocString(values_[n.llVal - 1].c_str());
    return S_OK;
  }
  HRESULT get_Count(int32_t* count) override {
    *count = static_cast<int32_t>(values_.size());
    return S_OK;
  }
  HRESULT get__NewEnum(IUnknown**) override { return E_NOTIMPL; }
  // The default member: all values joined, or one by index.
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*) override {
    // Only DISPID 0, the default member, is served.
    if (id != 0) return DISP_E_MEMBERNOTFOUND;
    // One argument picks a value by index; otherwise all values are joined with ", ", e.g. {"a",
    // "b"} gives "a, b" and no values give "".
    if (params && params->cArgs == 1) return get_Item(params->rgvarg[0], result);
    std::wstring joined;
    for (size_t i = 0; i < values_.size(); ++i) joined += (i ? L", " : L"") + values_[i];
    VariantInit(result);
    result->vt = VT_BSTR;
    result->bstrVal = SysAllocString(joined.c_str());
    return S_OK;
  }

private:
  std::vector<std::wstring> values_;
};

// A request collection. Plain collections (ServerVariables) answer texts,
// the others value lists.
class FakeCollection final : public Fake<IRequestDictionary> {
public:
  explicit FakeCollection(bool plain) : Fake(IID_IRequestDictionary), plain_(plain) {}
  // Names may repeat; get_Item then answers the last one added, since its loop keeps the last
  // match.
  void add(const std::wstring& name, std::vector<std::wstring> values) {
    items_.emplace_back(name, std::move(values));
  }
  HRESULT get_Item(VARIANT key, VARIANT* value) override {
    // Keys are compared as exact, case-sensitive text.
    std::wstring name = text_of(key);
    const std::vector<std::wstring>* values = nullptr;
    for (auto& [n, v] : items_)
      if (n == name) values = &v;
    VariantInit(value);
    // A plain collection answers the first value, or an empty text when the name is missing or has
    // no values.
    if (plain_) {
      value->vt = VT_BSTR;
      value->bstrVal = SysAllocString(values && !values->empty() ? values->front().c_str() : L"");
      return S_OK;
    }
    value->vt = VT_DISPATCH;
    // A missing name still gives a list, an empty one, whose single reference passes to the
    // caller.
    value->pdispVal = new FakeStringList(values ? *values : std::vector<std::wstring>{});
    return S_OK;
  }
  HRESULT get__NewEnum(IUnknown**) override { return E_NOTIMPL; }
  // The default member: the item under the key.
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*) override {
    // The default member needs exactly one argument and somewhere to put the result.
    if (id != 0 || !params || params->cArgs != 1 || !result) return DISP_E_MEMBERNOTFOUND;
    return get_Item(params->rgvarg[0], result);
  }
  // Counts added entries, duplicates included.
  HRESULT get_Count(int32_t* count) override {
    *count = static_cast<int32_t>(items_.size());
    return S_OK;
  }
  HRESULT get_Key(VARIANT index, VARIANT* key) override {
    _variant_t n;
    if (FAILED(VariantChangeType(&n, &index, 0, VT_I4))) return DISP_E_TYPEMISMATCH;
    if (n.llVal < 1 || n.llVal > static_cast<long long>(items_.size())) return DISP_E_BADINDEX;
    VariantInit(key);
    key->vt = VT_BSTR;
    key->bstrVal = SysAllocString(items_[n.llVal - 1].first.c_str());
    return S_OK;
  }

private:
  bool plain_;
  std::vector<std::pair<std::wstring, std::vector<std::wstring>>> items_;
};

class FakeRequest final : public Fake<asp_stubs::StubRequest> {
public:
  FakeRequest() : Fake(IID_IRequest) {}
  // Releases the four collections the request created or was given.
  ~FakeRequest() override {
    for (auto* c : {variables, query, form, cookies}) c->Release();
  }
  // Plain, so ServerVariables answer text; the other three answer value lists.
  FakeCollection* variables = new FakeCollection(true);
  FakeCollection* query = new FakeCollection(false);
  FakeCollection* form = new FakeCollection(false);
  FakeCollection* cookies = new FakeCollection(false);

  HRESULT get_QueryString(IRequestDictionary** out) override { return give(query, out); }
  HRESULT get_Form(IRequestDictionary** out) override { return give(form, out); }
  HRESULT get_ServerVariables(IRequestDictionary** out) override { return give(variables, out); }
  // The server's client certificate collection is its cookies.
  HRESULT get_ClientCertificate(IRequestDictionary** out) override { return give(cookies, out); }
  HRESULT get_Cookies(IRequestDictionary** out) override { return give(cookies, out); }

private:
  // Adds a reference before handing out, so the caller's Release leaves the request's own.
  static HRESULT give(FakeCollection* c, IRequestDictionary** out) {
    c->AddRef();
    *out = c;
    return S_OK;
  }
};

class FakeResponse final : public Fake<asp_stubs::StubResponse> {
public:
  FakeResponse() : Fake(IID_IResponse) {}
  // The body collects every Write; status starts as "200 OK" until put_Status.
  std::wstring body, status = L"200 OK";
  std::vector<std::pair<std::wstring, std::wstring>> headers;
  std::vector<std::wstring> log;

  // Values that cannot become text append "<?>".
  HRESULT Write(VARIANT value) override {
    body += text_of(value);
    return S_OK;
  }
  HRESULT put_Status(BSTR text) override {
    status = text ? text : L"";
    return S_OK;
  }
  // Headers keep their order and duplicates.
  HRESULT AddHeader(BSTR name, BSTR value) override {
    headers.emplace_back(name ? name : L"", value ? value : L"");
    return S_OK;
  }
  HRESULT AppendToLog(BSTR text) override {
    log.emplace_back(text ? text : L"");
    return S_OK;
  }
};

// The server's encoders: HTML encoding of " & < >, URL encoding with "+"
// for a blank.
class FakeServer final : public Fake<asp_stubs::StubServer> {
public:
  FakeServer() : Fake(IID_IServer) {}
  // Counts HTMLEncode calls so a test can tell whether encoding was asked for.
  int html_encodes = 0;
  // E.g. a<b & "c" becomes a&lt;b &amp; &quot;c&quot;; every other character, the apostrophe
  // included, is copied.
  HRESULT HTMLEncode(BSTR text, BSTR* out) override {
    ++html_encodes;
    std::wstring r;
    for (const wchar_t* p = text ? text : L""; *p; ++p) {
      switch (*p) {
        case L'"':
          r += L"&quot;";
          break;
        case L'&':
          r += L"&amp;";
          break;
        case L'<':
          r += L"&lt;";
          break;
        case L'>':
          r += L"&gt;";
          break;
        default:
          r += *p;
      }
    }
    *out = SysAllocString(r.c_str());
    return S_OK;
  }
  // Letters, digits and * - . _ stay; a blank becomes "+"; anything else becomes % and two hex
  // digits of its low byte only, e.g. "a b/c" gives "a+b%2Fc".
  HRESULT URLEncode(BSTR text, BSTR* out) override {
    std::wstring r;
    for (const wchar_t* p = text ? text : L""; *p; ++p) {
      wchar_t c = *p;
      if ((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'*' ||
          c == L'-' || c == L'.' || c == L'_') {
        r += c;
      } else if (c == L' ') {
        r += L'+';
      } else {
        // Eight wide characters hold "%XX" and the terminator.
        wchar_t hex[8];
        swprintf(hex, 8, L"%%%02X", static_cast<unsigned>(c) & 0xFF);
        r += hex;
      }
    }
    *out = SysAllocString(r.c_str());
    return S_OK;
  }
};

// Values by name. Objects come back as VT_UNKNOWN with a reference, a name
// with no value as an empty text. Shared by the requests of one session.
struct ValueStore {
  // Keyed by exact, case-sensitive name.
  std::map<std::wstring, _variant_t> values;
  // A missing name answers an empty text with S_OK; a found value is copied out with VariantCopy,
  // which adds a reference for objects.
  HRESULT get(BSTR name, VARIANT* out) {
    VariantInit(out);
    auto it = values.find(name ? name : L"");
    if (it == values.end()) {
      out->vt = VT_BSTR;
      out->bstrVal = SysAllocString(L"");
      return S_OK;
    }
    return VariantCopy(out, &it->second);
  }
};

// Only Remove is served; it erases from the store the session reads, so a removal shows in the
// next get_Value.
class FakeContents final : public Fake<asp_stubs::StubContents> {
public:
  explicit FakeContents(std::shared_ptr<ValueStore> store)
      : Fake(IID_IVariantDictionary), store_(std::move(store)) {}
  HRESULT Remove(VARIANT key) override {
    store_->values.erase(text_of(key));
    return S_OK;
  }

private:
  std::shared_ptr<ValueStore> store_;
};

class FakeSession final : public Fake<asp_stubs::StubSession> {
public:
  explicit FakeSession(std::shared_ptr<ValueStore> values) : Fake(IID_ISessionObject), store(std::move(values)) {}
  // Shared with every FakeSession made from the same store, so values carry across pages of one
  // session.
  std::shared_ptr<ValueStore> store;
  HRESULT get_Value(BSTR name, VARIANT* out) override { return store->get(name, out); }
  HRESULT putref_Value(BSTR name, VARIANT value) override {
    // Only VT_UNKNOWN and VT_DISPATCH values are taken; anything else gives E_INVALIDARG.
    if (value.vt != VT_UNKNOWN && value.vt != VT_DISPATCH) return E_INVALIDARG;
    _variant_t copy;
    copy.vt = VT_UNKNOWN;
    copy.punkVal = value.punkVal;
    copy.punkVal->AddRef();
    // Assignment copies the variant, so the map keeps one reference after the local copy is
    // destroyed.
    store->values[name ? name : L""] = copy;
    return S_OK;
  }
  HRESULT get_Contents(IVariantDictionary** out) override {
    *out = new FakeContents(store);
    return S_OK;
  }
};

class FakeApplication final : public Fake<asp_stubs::StubApplication> {
public:
  FakeApplication() : Fake(IID_IApplicationObject) {}
  // The application's own store, not shared with any session.
  ValueStore store;
  HRESULT get_Value(BSTR name, VARIANT* out) override { return store.get(name, out); }
};

// One page's intrinsic objects, published in the calling thread's object
// context for as long as the page lives.
class FakePage {
public:
  // By default each page gets a fresh session store; with_session false leaves session null.
  explicit FakePage(std::shared_ptr<ValueStore> session_store = std::make_shared<ValueStore>(),
                    bool with_session = true);
  ~FakePage();
  // Copying is deleted because the destructor releases the raw references each page holds.
  FakePage(const FakePage&) = delete;
  FakePage& operator=(const FakePage&) = delete;
  // A GET with the query items, or a form POST.
  void query(const std::wstring& name, std::vector<std::wstring> values) {
    request->query->add(name, std::move(values));
  }
  void form_post(const std::wstring& content_type);

  // Each object starts with the one reference the page owns and releases in its destructor.
  FakeRequest* request = new FakeRequest();
  FakeResponse* response = new FakeResponse();
  FakeServer* server = new FakeServer();
  FakeApplication* application = new FakeApplication();
  FakeSession* session = nullptr;
};

// A script object whose members record their calls in a shared log.
// A member answers with its value, or runs its action; names it does not
// know give `lookup_failure`.
class RecordingScript final : public IDispatch {
public:
  // How one named member answers a call.
  struct Member {
    _variant_t value;                               // handler answer or variable value
    HRESULT failure = S_OK;                         // a failing call
    bool procedure = true;                          // false: a variable (property get works)
    std::function<void(DISPPARAMS*)> action;        // run before answering
    std::function<_variant_t(DISPPARAMS*)> answer;  // computes the answer
  };
  // The log is not owned and must outlive the script.
  RecordingScript(std::wstring tag, std::vector<std::wstring>* log) : tag_(std::move(tag)), log_(log) {}

  // Returns the script for chaining; with a repeated name lookup finds the first entry.
  RecordingScript& on(const std::wstring& name, Member m) {
    members_.emplace_back(name, std::move(m));
    return *this;
  }
  RecordingScript& on(const std::wstring& name);
  // Tests can set which failure an unknown name gives.
  HRESULT lookup_failure = DISP_E_UNKNOWNNAME;

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid != IID_IUnknown && riid != IID_IDispatch) return E_NOINTERFACE;
    *ppv = this;
    AddRef();
    return S_OK;
  }
  // The count never deletes, so the script lives as long as its owner keeps it; refs is public for
  // checks.
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  // The id is position plus one, so the second member added gets 2; only names[0] is looked up,
  // and any locale other than 0x800 gives E_INVALIDARG.
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID lcid, DISPID* ids) override {
    if (lcid != 0x800) return E_INVALIDARG;
    for (size_t i = 0; i < members_.size(); ++i) {
      if (members_[i].first == names[0]) {
        ids[0] = static_cast<DISPID>(i + 1);
        return S_OK;
      }
    }
    return lookup_failure;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 UINT*) override {
    if (id < 1 || static_cast<size_t>(id) > members_.size()) return DISP_E_MEMBERNOTFOUND;
    auto& [name, m] = members_[id - 1];
    // A put logs tag, name, "=" and the value's text, stores the value and answers S_OK.
    if (flags & DISPATCH_PROPERTYPUT) {
      log_->push_back(tag_ + name + L"=" + text_of(params->rgvarg[0]));
      m.value = params->rgvarg[0];
      return S_OK;
    }
    // A plain property get of a procedure fails unlogged, so only members with procedure false can
    // be read as variables.
    if ((flags & DISPATCH_PROPERTYGET) && !(flags & DISPATCH_METHOD) && m.procedure) return DISP_E_MEMBERNOTFOUND;
    // The call is logged before the action and the failure, so failing calls are recorded too.
    log_->push_back(tag_ + name);
    if (m.action) m.action(params);
    if (FAILED(m.failure)) return m.failure;
    // With no result wanted the call succeeds without producing a value.
    if (!result) return S_OK;
    // A computed answer takes precedence over the stored value.
    if (m.answer) {
      _variant_t computed = m.answer(params);
      return VariantCopy(result, &computed);
    }
    return VariantCopy(result, &m.value);
  }
  long refs = 1;

private:
  std::wstring tag_;
  std::vector<std::wstring>* log_;
  std::vector<std::pair<std::wstring, Member>> members_;
};

inline RecordingScript& RecordingScript::on(const std::wstring& name) { return on(name, Member()); }


namespace fake_page_detail {

inline void publish(IContextProperties* context, const wchar_t* name, IDispatch* object) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_DISPATCH;
  v.pdispVal = object;
  _bstr_t key(name);
  context->SetProperty(key.GetBSTR(), v);
}

// Initializes COM on the calling thread each time before asking for the context's property
// interface.
inline IContextProperties* thread_context() {
  CoInitializeEx(nullptr, 0);
  IContextProperties* context = nullptr;
  CoGetObjectContext(&IID_IContextProperties, reinterpret_cast<void**>(&context));
  return context;
}

}  // namespace fake_page_detail

inline FakePage::FakePage(std::shared_ptr<ValueStore> session_store, bool with_session) {
  if (with_session) session = new FakeSession(std::move(session_store));
  request->variables->add(L"REQUEST_METHOD", {L"GET"});
  IContextProperties* context = fake_page_detail::thread_context();
  fake_page_detail::publish(context, L"Server", server);
  fake_page_detail::publish(context, L"Application", application);
  fake_page_detail::publish(context, L"Request", request);
  fake_page_detail::publish(context, L"Response", response);
  if (session) fake_page_detail::publish(context, L"Session", session);
  context->Release();
}

// All five names are removed even when the page had no session.
inline FakePage::~FakePage() {
  IContextProperties* context = fake_page_detail::thread_context();
  for (const wchar_t* name : {L"Server", L"Application", L"Request", L"Response", L"Session"}) {
    _bstr_t key(name);
    context->RemoveProperty(key.GetBSTR());
  }
  context->Release();
  request->Release();
  response->Release();
  server->Release();
  application->Release();
  if (session) session->Release();
}

inline void FakePage::form_post(const std::wstring& content_type) {
  FakeCollection* variables = new FakeCollection(true);
  variables->add(L"REQUEST_METHOD", {L"POST"});
  variables->add(L"HTTP_CONTENT_TYPE", {content_type});
  // The request's destructor releases whichever variables collection it holds last.
  request->variables->Release();
  request->variables = variables;
}


}  // namespace plix_test
