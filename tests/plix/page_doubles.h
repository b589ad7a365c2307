// Test doubles of what Plix meets on a page: the stream component, the
// intrinsic objects' own interfaces, a dictionary and script objects. They
// live on the test's stack; `refs` shows what was not given back.
#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "components/plix/plix_interfaces.h"
#include "kel.h"
#include "kel/asp_interfaces.h"
#include "kel/dictionary_stream.h"

namespace page_doubles {

// Gives every member the tests never call a body returning E_NOTIMPL, so a call that reaches one
// shows up as a failed HRESULT.
#define NOT_USED(signature) \
  HRESULT signature override { return E_NOTIMPL; }

// Reference counting for the doubles; they live on the test's stack and check
// at the end that every reference taken was given back.
struct Counted {
  // Starts at 1 for the creator's own reference; AddRef and each successful QueryInterface raise
  // it, Release lowers it and never deletes, so a test ends by comparing it with 1.
  int64_t refs = 1;
};

// The stream component as an uploaded file uses it: binary type, one-byte
// writes, position back to 0. It answers IDispatch as the component does.
class FakeStream final : public IStreamObject, public IDispatch, public Counted {
public:
  // Every byte accepted by Write, in call order.
  std::string bytes;
  // writes counts only the Write calls that stored bytes; type holds the last value given to
  // put_Type.
  int writes = 0, type = 2;
  // Stays -1 until put_Position is called, so a test can tell whether the position was set at all.
  LONGLONG position = -1;
  // Set to a failure code to make every Write return it before checking or storing anything.
  HRESULT write_result = S_OK;

  // IUnknown maps to the IStreamObject base, so asking for either identity gives the same pointer;
  // only successful lookups add a reference.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IStreamObject)
      *ppv = static_cast<IStreamObject*>(this);
    else if (riid == IID_IDispatch)
      *ppv = static_cast<IDispatch*>(this);
    else
      return E_NOINTERFACE;
    ++refs;
    return S_OK;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  NOT_USED(GetTypeInfoCount(UINT*))
  NOT_USED(GetTypeInfo(UINT, LCID, ITypeInfo**))
  NOT_USED(GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*))
  NOT_USED(Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*))
  NOT_USED(get_Size(LONGLONG*))
  NOT_USED(get_EOS(VARIANT_BOOL*))
  NOT_USED(get_Position(LONGLONG*))
  HRESULT put_Position(LONGLONG p) override { return position = p, S_OK; }
  NOT_USED(get_Type(int*))
  HRESULT put_Type(int t) override { return type = t, S_OK; }
  NOT_USED(get_LineSeparator(int*))
  NOT_USED(put_LineSeparator(int))
  NOT_USED(get_State(int*))
  NOT_USED(get_Mode(int*))
  NOT_USED(put_Mode(int))
  NOT_USED(get_Charset(BSTR*))
  NOT_USED(put_Charset(BSTR))
  NOT_USED(Read(LONG, VARIANT*))
  NOT_USED(Open(VARIANT, int, int, BSTR, BSTR))
  NOT_USED(Close())
  NOT_USED(SkipLine())
  HRESULT Write(VARIANT buffer) override {
    if (FAILED(write_result)) return write_result;
    // Only a by-reference byte array with both pointers set is accepted; anything else stores
    // nothing and does not count as a write.
    if (buffer.vt != (VT_BYREF | VT_ARRAY | VT_UI1) || !buffer.pparray || !*buffer.pparray) return E_INVALIDARG;
    SAFEARRAY* a = *buffer.pparray;
    // Appends cElements bytes from the start of the data, reading only the first dimension's
    // bound.
    bytes.append(static_cast<const char*>(a->pvData), a->rgsabound[0].cElements);
    ++writes;
    return S_OK;
  }
  NOT_USED(SetEOS())
  NOT_USED(CopyTo(IStreamObject*, LONG))
  NOT_USED(Flush())
  NOT_USED(SaveToFile(BSTR, int))
  NOT_USED(LoadFromFile(BSTR))
  NOT_USED(ReadText(LONG, BSTR*))
  NOT_USED(WriteText(BSTR, int))
  NOT_USED(Cancel())
};

// ServerVariables with the one item the parser asks for.
class FakeVariables final : public IRequestDictionary, public Counted {
public:
  // When null, get_Item still returns S_OK and leaves the value VT_EMPTY.
  const wchar_t* content_type = nullptr;  // null: the item is empty
  // This dictionary answers no interface, not even IUnknown; it is reached only through
  // get_ServerVariables.
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  NOT_USED(GetTypeInfoCount(UINT*))
  NOT_USED(GetTypeInfo(UINT, LCID, ITypeInfo**))
  NOT_USED(GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*))
  NOT_USED(Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*))
  HRESULT get_Item(VARIANT key, VARIANT* value) override {
    // Cleared first so the caller gets VT_EMPTY even when the key is rejected.
    VariantInit(value);
    // Only the BSTR key HTTP_CONTENT_TYPE is known; any other key, or a key of another type, gives
    // E_INVALIDARG.
    if (key.vt != VT_BSTR || std::wstring(key.bstrVal) != L"HTTP_CONTENT_TYPE") return E_INVALIDARG;
    // The caller receives a newly allocated BSTR and owns it.
    if (content_type) value->vt = VT_BSTR, value->bstrVal = SysAllocString(content_type);
    return S_OK;
  }
  NOT_USED(get__NewEnum(IUnknown**))
  NOT_USED(get_Count(int32_t*))
  NOT_USED(get_Key(VARIANT, VARIANT*))
};

class FakeRequest final : public IRequest, public Counted {
public:
  // Embedded in the request, so its refs can be checked after the parser releases what
  // get_ServerVariables handed out.
  FakeVariables variables;
  std::string body;
  // With total at -1, get_TotalBytes reports body.size(): body "abc" gives 3, while total 10 gives
  // 10 whatever the body holds.
  long total = -1;  // -1: the body's length
  HRESULT read_result = S_OK;
  // When set, BinaryRead zeroes the caller's count before anything else, even when the read then
  // fails, so a read that succeeds returns an empty array.
  bool read_zeroes_count = false;
  // When set, a successful read returns the BSTR "x" instead of a byte array.
  bool read_gives_text = false;
  // Counts every BinaryRead call, failing ones included.
  int reads = 0;

  // All three identities hand out the same IRequest pointer.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid != IID_IUnknown && riid != IID_IDispatch && riid != IID_IRequest) return E_NOINTERFACE;
    *ppv = static_cast<IRequest*>(this);
    ++refs;
    return S_OK;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  NOT_USED(GetTypeInfoCount(UINT*))
  NOT_USED(GetTypeInfo(UINT, LCID, ITypeInfo**))
  NOT_USED(GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*))
  NOT_USED(Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*))
  IDispatch* item = nullptr;  // what every Request(name) gives
  // The last name passed to get_Item, empty for a null name.
  std::wstring item_asked;
  HRESULT get_Item(BSTR name, IDispatch** out) override {
    item_asked = name ? name : L"";
    *out = item;
    if (item) item->AddRef();
    return S_OK;
  }
  NOT_USED(get_QueryString(IRequestDictionary**))
  NOT_USED(get_Form(IRequestDictionary**))
  NOT_USED(get_Body(IRequestDictionary**))
  HRESULT get_ServerVariables(IRequestDictionary** out) override {
    // Adds a reference so the caller's later Release leaves the embedded dictionary balanced.
    variables.AddRef();
    *out = &variables;
    return S_OK;
  }
  NOT_USED(get_ClientCertificate(IRequestDictionary**))
  NOT_USED(get_Cookies(IRequestDictionary**))
  HRESULT get_TotalBytes(long* out) override {
    *out = total >= 0 ? total : static_cast<long>(body.size());
    return S_OK;
  }
  // The body is never consumed: every read copies from its start, so with body "hello" and count 3
  // each call returns "hel".
  HRESULT BinaryRead(VARIANT* count, VARIANT* data) override {
    ++reads;
    VariantInit(data);
    if (read_zeroes_count) count->llVal = 0;
    // A failing read has already been counted and leaves data VT_EMPTY.
    if (FAILED(read_result)) return read_result;
    if (read_gives_text) {
      data->vt = VT_BSTR;
      data->bstrVal = SysAllocString(L"x");
      return S_OK;
    }
    // Copies min(body size, requested count) bytes; a count of 0 gives an empty array, not a
    // failure.
    size_t n = std::min(body.size(), static_cast<size_t>(count->llVal));
    data->vt = VT_ARRAY | VT_UI1;
    // The caller owns the returned array.
    data->parray = SafeArrayCreateVector(VT_UI1, 0, n);
    if (n) std::memcpy(data->parray->pvData, body.data(), n);
    return S_OK;
  }
  NOT_USED(get_FormData(IOmbrisaFormDataCollection**))
  NOT_USED(get_JSON(IOmbrisaJsonValue**))
  NOT_USED(get_RouteParam(IRequestDictionary**))
};


// IDispatch members the doubles do not need.
#define DISPATCH_NOT_USED                                         \
  NOT_USED(GetTypeInfoCount(UINT*))                               \
  NOT_USED(GetTypeInfo(UINT, LCID, ITypeInfo**))                  \
  NOT_USED(GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*)) \
  NOT_USED(Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*))

// Answers IUnknown, IDispatch and one own interface identifier.
#define OWN_INTERFACE(Iface, iid)                                                           \
  HRESULT QueryInterface(REFIID riid, void** ppv) override {                                \
    if (riid != IID_IUnknown && riid != IID_IDispatch && riid != iid) return E_NOINTERFACE; \
    *ppv = static_cast<Iface*>(this);                                                       \
    ++refs;                                                                                 \
    return S_OK;                                                                            \
  }                                                                                         \
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }                            \
  ULONG Release() override { return static_cast<ULONG>(--refs); }

// Server: its HTMLEncode marks what it encoded.
class FakeServer final : public IServer, public Counted {
public:
  // Server answers IUnknown, IDispatch and IID_IServer, all with the same pointer.
  OWN_INTERFACE(IServer, IID_IServer)
  DISPATCH_NOT_USED
  NOT_USED(get_ScriptTimeout(long*))
  NOT_USED(put_ScriptTimeout(long))
  NOT_USED(CreateObject(BSTR, IDispatch**))
  HRESULT HTMLEncode(BSTR text, BSTR* out) override {
    // Wraps the text instead of escaping it: "a<b" becomes "{server:a<b}", so output shows which
    // encoder ran; null text gives "{server:}".
    std::wstring r = L"{server:";
    // SysStringLen keeps the BSTR's full length, embedded null characters included.
    r.append(text ? text : L"", SysStringLen(text));
    *out = SysAllocString((r + L"}").c_str());
    return S_OK;
  }
  NOT_USED(MapPath(BSTR, BSTR*))
  NOT_USED(URLEncode(BSTR, BSTR*))
  NOT_USED(URLPathEncode(BSTR, BSTR*))
  NOT_USED(Execute(BSTR))
  NOT_USED(Transfer(BSTR))
  NOT_USED(GetLastError(IASPError**))
  NOT_USED(get_Metrics(IOmbrisaMetricSnapshot**))
};

// Session and Application values: name -> text.
inline HRESULT text_value(std::map<std::wstring, std::wstring>& values, BSTR name, VARIANT* out) {
  // operator[] inserts an empty entry for an unknown name, so an unknown name yields an empty
  // string with S_OK, never an error.
  VariantInit(out);
  out->vt = VT_BSTR;
  out->bstrVal = SysAllocString(values[name ? name : L""].c_str());
  return S_OK;
}

class FakeSession final : public ISessionObject, public Counted {
public:
  std::map<std::wstring, std::wstring> values;
  OWN_INTERFACE(ISessionObject, IID_ISessionObject)
  DISPATCH_NOT_USED
  NOT_USED(get_SessionID(BSTR*))
  HRESULT get_Value(BSTR name, VARIANT* out) override { return text_value(values, name, out); }
  NOT_USED(put_Value(BSTR, VARIANT))
  NOT_USED(putref_Value(BSTR, VARIANT))
  NOT_USED(get_Timeout(long*))
  NOT_USED(put_Timeout(long))
  NOT_USED(Abandon())
  NOT_USED(get_CodePage(long*))
  NOT_USED(put_CodePage(long))
  NOT_USED(get_LCID(long*))
  NOT_USED(put_LCID(long))
  NOT_USED(get_StaticObjects(IVariantDictionary**))
  NOT_USED(get_Contents(IVariantDictionary**))
  NOT_USED(Renew())
};

class FakeApplication final : public IApplicationObject, public Counted {
public:
  std::map<std::wstring, std::wstring> values;
  OWN_INTERFACE(IApplicationObject, IID_IApplicationObject)
  DISPATCH_NOT_USED
  HRESULT get_Value(BSTR name, VARIANT* out) override { return text_value(values, name, out); }
  NOT_USED(put_Value(BSTR, VARIANT))
  NOT_USED(putref_Value(BSTR, VARIANT))
  NOT_USED(Lock())
  NOT_USED(UnLock())
  NOT_USED(get_StaticObjects(IVariantDictionary**))
  NOT_USED(get_Contents(IVariantDictionary**))
  NOT_USED(Use(IUnknown*))
};

// Response is only held by the objects under test.
class FakeResponse final : public IDispatch, public Counted {
public:
  // It answers IID_IResponse but implements only IDispatch, so the objects under test can take and
  // drop references to it, and refs tracks them.
  OWN_INTERFACE(IDispatch, IID_IResponse)
  DISPATCH_NOT_USED
};

// The dictionary component: keys are texts.
class FakeDictionary final : public IDictionaryObject, public Counted {
public:
  std::map<std::wstring, _variant_t> items;
  // The double has a single base, so this alone is both identities it answers.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid != IID_IUnknown && riid != IID_IDictionaryObject) return E_NOINTERFACE;
    *ppv = this;
    ++refs;
    return S_OK;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  NOT_USED(GetCount(LONG*))
  NOT_USED(GetKeys(VARIANT*))
  NOT_USED(GetItems(VARIANT*))
  HRESULT ReadItem(VARIANT* key, VARIANT* value) override {
    VariantInit(value);
    if (key->vt != VT_BSTR) return E_INVALIDARG;
    auto found = items.find(key->bstrVal);
    // A missing key gives S_OK with an empty value; a found item is copied into the caller's
    // VARIANT.
    return found == items.end() ? S_OK : VariantCopy(value, &found->second);
  }
  NOT_USED(StoreItem(VARIANT*, VARIANT*))
  NOT_USED(AddItem(VARIANT*, VARIANT*))
  NOT_USED(RemoveAll())
  NOT_USED(HasItem(VARIANT*, VARIANT_BOOL*))
  NOT_USED(ShareAcrossRuns())
  NOT_USED(Unused12())
  NOT_USED(RemoveItem(VARIANT*))
};

// A page script: properties answer a property get; functions answer a
// method call with (component, reference to the array of tag parameters)
// and run `body` with the component and the parameters.
class FakeScript final : public IDispatch, public Counted {
public:
  using Body = std::function<_variant_t(IDispatch* component, const std::vector<std::wstring>& params)>;
  std::map<std::wstring, _variant_t> properties;
  std::map<std::wstring, Body> functions;

  OWN_INTERFACE(IDispatch, IID_IDispatch)
  NOT_USED(GetTypeInfoCount(UINT*))
  NOT_USED(GetTypeInfo(UINT, LCID, ITypeInfo**))
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* ids) override {
    names_.emplace_back(names[0]);
    ids[0] = static_cast<DISPID>(names_.size());
    if (properties.count(names[0]) || functions.count(names[0])) return S_OK;
    // An unknown name is removed again, so later ids keep their numbering even though ids[0] has
    // already been written.
    names_.pop_back();
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 UINT*) override {
    // DISPID_VALUE is 0 and falls outside the ids handed out, so it is checked first; the property
    // named "" acts as the default member, as Request(name) needs.
    if (id == DISPID_VALUE && properties.count(L"")) return VariantCopy(result, &properties[L""]);  // default member
    if (id < 1 || static_cast<size_t>(id) > names_.size()) return DISP_E_MEMBERNOTFOUND;
    const std::wstring& name = names_[id - 1];
    // A property get never falls back to a function of the same name.
    if (flags & DISPATCH_PROPERTYGET) {
      auto p = properties.find(name);
      if (p == properties.end()) return DISP_E_MEMBERNOTFOUND;
      return VariantCopy(result, &p->second);
    }
    auto f = functions.find(name);
    // A call must be a method call with exactly two arguments; anything else reports the member as
    // not found.
    if (f == functions.end() || !(flags & DISPATCH_METHOD) || params->cArgs != 2) return DISP_E_MEMBERNOTFOUND;
    // Arguments arrive in reverse order: rgvarg[0] is the last one, the by-reference parameter
    // array, and rgvarg[1] is the first, the component.
    const VARIANT& array = *params->rgvarg[0].pvarVal;
    if (params->rgvarg[0].vt != (VT_BYREF | VT_VARIANT) || array.vt != (VT_ARRAY | VT_VARIANT))
      return DISP_E_TYPEMISMATCH;
    std::vector<std::wstring> texts;
    auto* cells = static_cast<VARIANT*>(array.parray->pvData);
    // Each cell is read as a BSTR; the texts are passed on in array order.
    for (size_t i = 0; i < array.parray->rgsabound[0].cElements; ++i) texts.emplace_back(cells[i].bstrVal);
    _variant_t value = f->second(params->rgvarg[1].pdispVal, texts);
    // A caller that asks for no result still runs the body, and its value is discarded.
    return result ? VariantCopy(result, &value) : S_OK;
  }

private:
  // Names in the order they were resolved; a DISPID minus one indexes into it.
  std::vector<std::wstring> names_;
};

// Publishes an intrinsic object in the thread's object context, as the script
// host does for a page.
inline void publish(IContextProperties* context, const wchar_t* name, IDispatch* object) {
  // The object pointer goes into the VARIANT without an AddRef here.
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_DISPATCH;
  v.pdispVal = object;
  context->SetProperty(const_cast<wchar_t*>(name), v);
}

#undef OWN_INTERFACE
#undef DISPATCH_NOT_USED
#undef NOT_USED

}  // namespace page_doubles
