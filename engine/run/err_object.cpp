// The Err object: an EXCEPINFO record that scripts read and change through
// the members number, source, description, clear and raise.
#include <cstring>

#include "engine/run/err_object.h"
#include "kel/late_binding.h"

namespace {

// Frees the record's strings and zeroes the whole record.
void clear_record(EXCEPINFO* info) noexcept {
  // Most records hold no texts (a script object's end clears one each time).
  if (info->bstrSource) SysFreeString(info->bstrSource);
  if (info->bstrDescription) SysFreeString(info->bstrDescription);
  if (info->bstrHelpFile) SysFreeString(info->bstrHelpFile);
  std::memset(info, 0, sizeof(EXCEPINFO));
}

// An argument with its references followed (at most 16 levels); null for a
// null link or a longer chain.
const VARIANT* resolve(const VARIANT* v) noexcept {
  for (int depth = 0; v && v->vt == (VT_BYREF | VT_VARIANT); ++depth) {
    if (depth == 16) return nullptr;
    v = v->pvarVal;
  }
  return v;
}

// The 16-bit error number carried by an argument.
HRESULT number_of(const VARIANT* arg, WORD* out) {
  const VARIANT* v = resolve(arg);
  if (!v) return DISP_E_TYPEMISMATCH;
  VARIANT n;
  VariantInit(&n);
  HRESULT hr = VariantChangeType(&n, v, 0, VT_I8);
  if (FAILED(hr)) return hr;
  *out = static_cast<WORD>(n.llVal & 0xFFFF);
  return S_OK;
}

// A new BSTR with the text of an argument.
HRESULT text_of(const VARIANT* arg, BSTR* out) {
  const VARIANT* v = resolve(arg);
  if (!v) return DISP_E_TYPEMISMATCH;
  if (v->vt == VT_BSTR) {
    *out = v->bstrVal ? SysAllocString(v->bstrVal) : nullptr;
    return S_OK;
  }
  VARIANT s;
  VariantInit(&s);
  HRESULT hr = VariantChangeType(&s, v, 0, VT_BSTR);
  if (FAILED(hr)) return hr;
  *out = s.bstrVal;
  return S_OK;
}

const kel::MemberName kMembers[] = {
    {L"number", 1}, {L"source", 2}, {L"description", 3}, {L"clear", 10}, {L"raise", 11}};

}  // namespace

Error::Error() : EXCEPINFO{} {}

Error::~Error() { clear_record(this); }

void Error::free_texts() noexcept {
  if (bstrSource) SysFreeString(bstrSource);
  if (bstrDescription) SysFreeString(bstrDescription);
  if (bstrHelpFile) SysFreeString(bstrHelpFile);
}

HRESULT Error::QueryInterface(REFIID, void**) { return E_NOTIMPL; }
ULONG Error::AddRef() { return static_cast<ULONG>(++m_ref); }
ULONG Error::Release() {
  int32_t left = --m_ref;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}
HRESULT Error::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }
HRESULT Error::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }

HRESULT Error::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (!names || !count || !ids || !names[0]) return E_INVALIDARG;
  const kel::MemberName* member = kel::find_member(kMembers, names[0]);
  if (!member) return DISP_E_UNKNOWNNAME;
  ids[0] = member->id;
  return S_OK;
}

void Error::set_texts(const wchar_t* source, const wchar_t* description) {
  SysFreeString(bstrSource);
  bstrSource = source ? SysAllocString(source) : nullptr;
  SysFreeString(bstrDescription);
  bstrDescription = description ? SysAllocString(description) : nullptr;
}

void Error::describe(WORD number, const wchar_t* text) {
  if (wCode != 0) return;
  wCode = number;
  set_texts(L"Quonce", text);
}

HRESULT Error::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                      UINT*) {
  UINT argc = params ? params->cArgs : 0;
  bool put = (flags & DISPATCH_PROPERTYPUT) != 0;
  switch (id) {
    case DISPID_VALUE:
      // Err's value is its number: `If Err Then` and `Err <> 0` read it.
      if (put) return DISP_E_MEMBERNOTFOUND;
      [[fallthrough]];
    case 1:
      if (put) {
        if (argc < 1) return DISP_E_BADPARAMCOUNT;
        return number_of(&params->rgvarg[0], &wCode);
      }
      if (result) {
        VariantClear(result);
        result->vt = VT_I8;
        result->llVal = wCode;
      }
      return S_OK;
    case 2:
    case 3: {
      BSTR& field = id == 2 ? bstrSource : bstrDescription;
      if (put) {
        if (argc < 1) return DISP_E_BADPARAMCOUNT;
        BSTR text = nullptr;
        HRESULT hr = text_of(&params->rgvarg[0], &text);
        if (FAILED(hr)) return hr;
        SysFreeString(field);
        field = text;
        return S_OK;
      }
      if (result) {
        VariantClear(result);
        result->vt = VT_BSTR;
        result->bstrVal = field ? SysAllocString(field) : nullptr;
      }
      return S_OK;
    }
    case 10:
      clear_record(this);
      return S_OK;
    case 11: {
      if (argc == 0) return E_FAIL;
      if (!excep) return E_FAIL;
      WORD number = 0;
      HRESULT hr = number_of(&params->rgvarg[argc - 1], &number);
      if (FAILED(hr)) return hr;
      excep->wCode = number;
      if (argc >= 2) {
        BSTR text = nullptr;
        if (SUCCEEDED(text_of(&params->rgvarg[argc - 2], &text))) {
          SysFreeString(excep->bstrSource);
          excep->bstrSource = text;
        }
      }
      if (argc >= 3) {
        BSTR text = nullptr;
        if (SUCCEEDED(text_of(&params->rgvarg[argc - 3], &text))) {
          SysFreeString(excep->bstrDescription);
          excep->bstrDescription = text;
        }
      }
      return E_FAIL;
    }
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
}
