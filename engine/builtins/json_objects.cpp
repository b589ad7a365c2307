// JSONObject and JSONArray as script objects, and their enumerators.
#include <new>

#include "engine/base/engine_output.h"
#include "engine/builtins/json.h"
#include "engine/base/name_map.h"
#include "engine/base/nesting.h"
#include "kel/late_binding.h"

namespace {

constexpr VARTYPE kVariantRef = VT_BYREF | VT_VARIANT;

// An argument as a value: references are followed, at most 16 levels.
HRESULT follow(const VARIANT* v, const VARIANT** out) noexcept {
  for (int level = 0; level <= 16; ++level) {
    if (!v) return DISP_E_TYPEMISMATCH;
    if (v->vt != kVariantRef) {
      *out = v;
      return S_OK;
    }
    v = v->pvarVal;
  }
  return DISP_E_TYPEMISMATCH;
}

using kel::arg_count;
using kel::is_put;
using kel::script_arg;

// Stored values own their data: a reference is copied as the value it names.
HRESULT store(_variant_t& slot, const VARIANT* value) noexcept {
  VARIANT copy;
  VariantInit(&copy);
  HRESULT hr = VariantCopyInd(&copy, value);
  if (FAILED(hr)) return hr;
  copy.wReserved1 = 0;
  slot.Attach(copy);
  return S_OK;
}

void put_reference(VARIANT* result, VARIANT* target) noexcept {
  if (!result) return;
  VariantClear(result);
  result->vt = kVariantRef;
  result->pvarVal = target;
}

// E_OUTOFMEMORY when the run's budget refuses the text: never an empty
// text in its place.
HRESULT put_text(VARIANT* result, const std::wstring& text) noexcept {
  if (!result) return S_OK;
  BSTR made = SysAllocStringLen(text.data(), static_cast<unsigned>(text.size()));
  if (!made) return E_OUTOFMEMORY;
  VariantClear(result);
  result->bstrVal = made;
  result->vt = VT_BSTR;
  return S_OK;
}

void put_self(VARIANT* result, IDispatch* self) noexcept {
  if (!result) return;
  VariantClear(result);
  self->AddRef();
  result->vt = VT_DISPATCH;
  result->pdispVal = self;
}

// What both enumerators share: one interface, a plain count, forward-only.
class CountedEnum : public IEnumVARIANT {
public:
  virtual ~CountedEnum() = default;
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid != IID_IEnumVARIANT) return E_NOINTERFACE;
    AddRef();
    *ppv = static_cast<IEnumVARIANT*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return ++m_ref; }
  ULONG Release() override {
    ULONG left = --m_ref;
    if (left == 0) delete this;
    return left;
  }
  HRESULT Skip(ULONG) override { return E_NOTIMPL; }
  HRESULT Reset() override { return E_NOTIMPL; }
  HRESULT Clone(IEnumVARIANT**) override { return E_NOTIMPL; }

private:
  uint32_t m_ref = 1;
};

// Enumerator of an object's member names. It keeps the last name it gave, so
// members added or removed meanwhile never leave it pointing nowhere.
class JSONObjectEnum : public CountedEnum {
public:
  explicit JSONObjectEnum(JSONObject* o) : object(o) { object->AddRef(); }
  ~JSONObjectEnum() override { object->Release(); }
  HRESULT Next(ULONG count, VARIANT* out, ULONG* fetched) override {
    ULONG given = 0;
    try {
      auto& m = object->members;
      while (given < count && out) {
        auto it = started ? m.upper_bound(last) : m.begin();
        if (it == m.end()) break;
        // A name the run's budget refuses is a failure, never an empty name.
        BSTR name = SysAllocStringLen(it->first.data(), static_cast<unsigned>(it->first.size()));
        if (!name) throw std::bad_alloc();
        try {
          last.assign(it->first.data(), it->first.size());
        } catch (...) {
          SysFreeString(name);
          throw;
        }
        started = true;
        VariantInit(&out[given]);
        out[given].bstrVal = name;
        out[given].vt = VT_BSTR;
        ++given;
      }
    } catch (const std::bad_alloc&) {
      if (fetched) *fetched = given;
      return E_OUTOFMEMORY;
    }
    if (fetched) *fetched = given;
    return given == count ? S_OK : S_FALSE;
  }

private:
  JSONObject* object;
  std::wstring last;
  bool started = false;
};

// Enumerator of an array's elements by position, so a push during the
// enumeration cannot invalidate it.
class JSONArrayEnum : public CountedEnum {
public:
  explicit JSONArrayEnum(JSONArray* a) : array(a) { array->AddRef(); }
  ~JSONArrayEnum() override { array->Release(); }
  HRESULT Next(ULONG count, VARIANT* out, ULONG* fetched) override {
    ULONG given = 0;
    HRESULT hr = S_OK;
    while (given < count && out && position < array->elements.size()) {
      VariantInit(&out[given]);
      hr = VariantCopy(&out[given], &array->elements[position]);
      if (FAILED(hr)) break;
      ++position;
      ++given;
    }
    if (fetched) *fetched = given;
    if (FAILED(hr)) return hr;
    return given == count ? S_OK : S_FALSE;
  }

private:
  JSONArray* array;
  std::size_t position = 0;
};

// A new object or array held for the scope, released on every way out.
template <class T>
struct Trial {
  T* made = new T();
  ~Trial() { made->Release(); }
};

// JSON text read into a copy of the object, which takes the object's place
// only once the whole text has been read: a text that does not read, or that
// the run's budget stops midway, leaves the object as it was.
HRESULT read_object_text(JSONObject& object, const wchar_t* json) {
  Trial<JSONObject> trial;
  trial.made->members = object.members;
  if (!json_object_from_text(trial.made, json)) return E_INVALIDARG;
  // The member the last name lookup found is found again under its name
  // (the old members live on in the copy until it goes).
  const JsonName* named = nullptr;
  for (auto it = object.members.begin(); object.current && it != object.members.end(); ++it)
    if (&it->second == object.current) named = &it->first;
  object.members.swap(trial.made->members);
  object.current = nullptr;
  if (named)
    if (auto found = object.members.find(*named); found != object.members.end()) object.current = &found->second;
  return S_OK;
}

HRESULT read_array_text(JSONArray& array, const wchar_t* json) {
  Trial<JSONArray> trial;
  trial.made->elements = array.elements;
  if (!json_array_from_text(trial.made, json)) return E_INVALIDARG;
  array.elements.swap(trial.made->elements);
  return S_OK;
}

void put_enumerator(VARIANT* result, IEnumVARIANT* e) noexcept {
  if (!result) {
    e->Release();
    return;
  }
  VariantClear(result);
  result->vt = VT_UNKNOWN;
  result->punkVal = e;
}

}  // namespace

// ---------------------------------------------------------------------------
// JSONObject
// ---------------------------------------------------------------------------

JSONObject::~JSONObject() { clear(); }

void JSONObject::clear() noexcept {
  current = nullptr;
  members.clear();
}

// Only the JSON value view is answered.
HRESULT JSONObject::QueryInterface(REFIID riid, void** ppv) {
  if (ppv && riid == IID_IOmbrisaJsonValue) return json_object_view(this, ppv);
  return E_NOTIMPL;
}
ULONG JSONObject::AddRef() { return ++m_ref; }
ULONG JSONObject::Release() {
  ULONG left = --m_ref;
  if (left == 0) nesting::destroy_last(this);
  return left;
}
HRESULT JSONObject::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }
HRESULT JSONObject::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }

// Every name asked for becomes a member; the call answers DISPID -1 for it.
HRESULT JSONObject::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (!names || !names[0] || count == 0 || !ids) return E_INVALIDARG;
  try {
    current = &members.try_emplace(JsonName(names[0])).first->second;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  ids[0] = DISPID_UNKNOWN;
  return S_OK;
}

HRESULT JSONObject::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                           UINT*) {
  try {
    const UINT argc = arg_count(params);
    if (id == DISPID_NEWENUM) {
      put_enumerator(result, new JSONObjectEnum(this));
      return S_OK;
    }
    if (id == DISPID_UNKNOWN) {
      if (!current) return DISP_E_MEMBERNOTFOUND;
      if (is_put(flags)) {
        if (argc < 1) return DISP_E_BADPARAMCOUNT;
        return store(*static_cast<_variant_t*>(current), script_arg(params, argc - 1));
      }
      put_reference(result, current);
      return S_OK;
    }
    if (id != DISPID_VALUE) return DISP_E_MEMBERNOTFOUND;

    if (is_put(flags)) {
      if (argc < 1) return DISP_E_BADPARAMCOUNT;
      if (argc == 1) {
        const VARIANT* text = nullptr;
        if (FAILED(follow(script_arg(params, 0), &text)) || text->vt != VT_BSTR) return E_INVALIDARG;
        HRESULT hr = read_object_text(*this, text->bstrVal ? text->bstrVal : L"");
        if (SUCCEEDED(hr)) put_self(result, this);
        return hr;
      }
      const VARIANT* key = nullptr;
      if (FAILED(follow(script_arg(params, argc - 2), &key)) || key->vt != VT_BSTR) return E_INVALIDARG;
      JsonName name(key->bstrVal ? key->bstrVal : L"", SysStringLen(key->bstrVal));
      return store(members[std::move(name)], script_arg(params, argc - 1));
    }
    if (argc == 0) return put_text(result, json_object_to_text(this));
    const VARIANT* key = nullptr;
    if (FAILED(follow(script_arg(params, argc - 1), &key)) || key->vt != VT_BSTR) return E_INVALIDARG;
    JsonName name(key->bstrVal ? key->bstrVal : L"", SysStringLen(key->bstrVal));
    put_reference(result, &members[std::move(name)]);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const _com_error& e) {
    return e.Error();
  } catch (...) {
    return E_FAIL;
  }
}

// ---------------------------------------------------------------------------
// JSONArray
// ---------------------------------------------------------------------------

namespace {

enum : DISPID { kItem = 0, kLength = 1, kPush = 2, kForEach = 3 };

// Indexes are the engine's integers exactly; other numeric types are refused.
HRESULT read_index(const VARIANT* arg, std::size_t size, std::size_t* out) noexcept {
  const VARIANT* v = nullptr;
  if (FAILED(follow(arg, &v)) || v->vt != VT_I8) return E_INVALIDARG;
  if (v->llVal < 0 || static_cast<unsigned long long>(v->llVal) >= size) return E_INVALIDARG;
  *out = static_cast<std::size_t>(v->llVal);
  return S_OK;
}

}  // namespace

JSONArray::~JSONArray() { elements.clear(); }

HRESULT JSONArray::QueryInterface(REFIID riid, void** ppv) {
  if (ppv && riid == IID_IOmbrisaJsonValue) return json_array_view(this, ppv);
  return E_NOTIMPL;
}
ULONG JSONArray::AddRef() { return ++m_ref; }
ULONG JSONArray::Release() {
  ULONG left = --m_ref;
  if (left == 0) nesting::destroy_last(this);
  return left;
}
HRESULT JSONArray::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }
HRESULT JSONArray::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }

HRESULT JSONArray::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (!names || !names[0] || count == 0 || !ids) return E_INVALIDARG;
  static const kel::MemberName members[] = {
      {L"Item", kItem}, {L"length", kLength}, {L"push", kPush}, {L"forEach", kForEach}};
  if (const kel::MemberName* m = kel::find_member(members, names[0])) {
    ids[0] = m->id;
    return S_OK;
  }
  engine_gap_report("GetIDsOfNames", 480, names[0]);
  return DISP_E_UNKNOWNNAME;
}

HRESULT JSONArray::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                          UINT*) {
  try {
    const UINT argc = arg_count(params);
    switch (id) {
      case DISPID_NEWENUM:
        put_enumerator(result, new JSONArrayEnum(this));
        return S_OK;
      case kItem: {
        if (is_put(flags)) {
          if (argc < 1) return DISP_E_BADPARAMCOUNT;
          if (argc == 1) {
            const VARIANT* text = nullptr;
            if (FAILED(follow(script_arg(params, 0), &text)) || text->vt != VT_BSTR) return E_INVALIDARG;
            HRESULT hr = read_array_text(*this, text->bstrVal ? text->bstrVal : L"");
            if (SUCCEEDED(hr)) put_self(result, this);
            return hr;
          }
          std::size_t index = 0;
          HRESULT hr = read_index(script_arg(params, argc - 2), elements.size(), &index);
          if (FAILED(hr)) return hr;
          return store(elements[index], script_arg(params, argc - 1));
        }
        if (argc == 0) return put_text(result, json_array_to_text(this));
        std::size_t index = 0;
        HRESULT hr = read_index(script_arg(params, argc - 1), elements.size(), &index);
        if (FAILED(hr)) return hr;
        if (!result) return S_OK;
        VariantClear(result);
        return VariantCopy(result, &elements[index]);
      }
      case kLength:
        if (result) {
          VariantClear(result);
          result->vt = VT_I8;
          result->llVal = static_cast<long long>(elements.size());
        }
        return S_OK;
      case kPush: {
        if (argc < 1) return DISP_E_BADPARAMCOUNT;
        _variant_t value;
        HRESULT hr = store(value, script_arg(params, 0));
        if (FAILED(hr)) return hr;
        elements.push_back(std::move(value));
        return S_OK;
      }
      case kForEach: {
        if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
        if (argc < 1) return DISP_E_BADPARAMCOUNT;
        const VARIANT* callback = nullptr;
        if (FAILED(follow(script_arg(params, 0), &callback)) || callback->vt != VT_DISPATCH || !callback->pdispVal)
          return E_INVALIDARG;
        IDispatch* target = callback->pdispVal;
        // The callback may change the array or drop the last reference to
        // it: walk by position over copies, holding both objects.
        target->AddRef();
        AddRef();
        HRESULT hr = S_OK;
        // Elements pushed by the callback are not visited: the walk ends.
        const std::size_t count = elements.size();
        for (std::size_t i = 0; i < count && i < elements.size(); ++i) {
          _variant_t element(elements[i]);
          DISPPARAMS call{&element, nullptr, 1, 0};
          hr = target->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_METHOD, &call, nullptr, nullptr, nullptr);
          if (FAILED(hr)) break;
          hr = S_OK;
        }
        target->Release();
        Release();
        return hr;
      }
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const _com_error& e) {
    return e.Error();
  } catch (...) {
    return E_FAIL;
  }
}
