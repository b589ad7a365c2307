// The Err object: an EXCEPINFO record that scripts read and change through
// the members number, source, description, clear and raise.
#include <cmath>
#include <cstdint>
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

// The error number an argument gives: a whole number of 32 bits, signed
// (`vbObjectError + 1000`), a fraction rounded half to even as CLng rounds
// it; one of the unsigned 32-bit range reads as the same bits (`&H800403E8`
// written as 64 bits), anything wider is an overflow, anything else no number.
HRESULT number_of(const VARIANT* arg, int32_t* out) {
  const VARIANT* v = resolve(arg);
  if (!v) return DISP_E_TYPEMISMATCH;
  VARIANT n;
  VariantInit(&n);
  if (FAILED(VariantChangeType(&n, v, 0, VT_R8))) return DISP_E_TYPEMISMATCH;
  const double rounded = std::nearbyint(n.dblVal);
  if (!(rounded >= -2147483648.0 && rounded <= 4294967295.0)) return DISP_E_OVERFLOW;
  *out = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(rounded)));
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

void Error::describe(int32_t number, const wchar_t* text) {
  set_number(number);
  if (!text) text = error_text(number);
  set_texts(kEngineSource, text ? text : kUnknownRuntimeError);
}

// Err.Raise number[, source[, description]]: the error goes to the caller's
// record, and the call fails with it. A missing source is the engine's, a
// missing description the number's own text ("Unknown runtime error" for a
// number classic has none for); 0 is no error to raise.
HRESULT Error::raise_into(DISPPARAMS* params, EXCEPINFO* excep) {
  const UINT argc = params ? params->cArgs : 0;
  if (argc == 0) return DISP_E_BADPARAMCOUNT;
  if (!excep) return E_FAIL;
  int32_t number = 0;
  HRESULT hr = number_of(&params->rgvarg[argc - 1], &number);
  if (FAILED(hr)) return hr;
  if (number == 0) return E_INVALIDARG;
  BSTR texts[2] = {nullptr, nullptr};
  for (UINT k = 0; k < 2; ++k) {
    const VARIANT* given = argc >= k + 2 ? resolve(&params->rgvarg[argc - k - 2]) : nullptr;
    // A missing argument is a VT_ERROR, a failed conversion no text.
    if (given && given->vt != VT_ERROR && FAILED(text_of(given, &texts[k]))) texts[k] = nullptr;
  }
  ExcepinfoClear(excep);
  set_error_number(*excep, number);
  const wchar_t* known = error_text(number);
  excep->bstrSource = texts[0] ? texts[0] : SysAllocString(kEngineSource);
  excep->bstrDescription = texts[1] ? texts[1] : SysAllocString(known ? known : kUnknownRuntimeError);
  return E_FAIL;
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
        int32_t number = 0;
        HRESULT hr = number_of(&params->rgvarg[0], &number);
        if (SUCCEEDED(hr)) set_number(number);
        return hr;
      }
      // A Long, as classic reads it (the 64-bit payload carries its sign).
      if (result) {
        VariantClear(result);
        result->vt = VT_I4;
        result->llVal = number();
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
    case 11:
      return raise_into(params, excep);
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
}

ErrorRecordKept::ErrorRecordKept(Error& err) noexcept : err_(err), hr_(err.m_hr), arg_err_(err.m_argErr) {
  err_.AddRef();
  ExcepinfoCopy(&info_, err.info());
}

ErrorRecordKept::~ErrorRecordKept() {
  err_.clear_all();
  *err_.info() = info_;
  err_.m_hr = hr_;
  err_.m_argErr = arg_err_;
  err_.Release();
}
