/*
 * Serves one stored error record two ways: late-bound, where GetIDsOfNames maps names through the
 * kNames table to the header's DISPIDs and Invoke switches on the DISPID, and typed, where each
 * IASPError getter hands one field to text_out or number_out. Both paths only read `error_`.
 */
#include "objects/asp_error_dispatch.h"

namespace ombrisa {
namespace {

constexpr DispatchName kNames[] = {
    {"Item", AspErrorDispatch::kItem},
    {"ASPCode", AspErrorDispatch::kASPCode},
    {"Number", AspErrorDispatch::kNumber},
    {"Source", AspErrorDispatch::kSource},
    {"Category", AspErrorDispatch::kCategory},
    {"File", AspErrorDispatch::kFile},
    {"Line", AspErrorDispatch::kLine},
    {"Column", AspErrorDispatch::kColumn},
    {"Description", AspErrorDispatch::kDescription},
    {"ASPDescription", AspErrorDispatch::kASPDescription},
};

// Shared by the typed BSTR getters. The UTF-8 conversion runs inside com_guard, and a null BSTR
// from it is reported as E_OUTOFMEMORY.
HRESULT text_out(BSTR* out, const std::string& text) {
  if (!out) return E_POINTER;
  return com_guard([&] {
    *out = bstr_from_utf8(text);
    return *out ? S_OK : E_OUTOFMEMORY;
  });
}

HRESULT number_out(long* out, int64_t value) {
  if (!out) return E_POINTER;
  *out = long(value);
  return S_OK;
}

}  // namespace

HRESULT AspErrorDispatch::QueryInterface(REFIID riid, void** ppv) {
  // A request for the published identifier is answered as if IID_IASPError had been asked for.
  if (ppv && riid == IID_IASPError_Published) return query_self(IID_IASPError, ppv, &IID_IASPError);
  return query_self(riid, ppv, &IID_IASPError);
}

HRESULT AspErrorDispatch::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  return ids_from_table(kNames, names, count, ids);
}

HRESULT AspErrorDispatch::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                                 UINT*) {
  // Only method or property-get calls are served, and arguments are ignored. A put or a missing
  // result buffer reports DISP_E_MEMBERNOTFOUND.
  if (!(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) || !result) return DISP_E_MEMBERNOTFOUND;
  // The result is initialised before the switch, so every failure path leaves it empty.
  VariantInit(result);
  const AspErrorData& e = error_;
  return com_guard([&]() -> HRESULT {
    switch (id) {
      // Item is DISPID 0. It is absent on a blank record: number 0 and empty description, ASP
      // description and source. Otherwise it gives the description, or the ASP description when
      // the description is empty; for example "" and "Bad" yields "Bad".
      case kItem:
        if (e.number == 0 && e.description.empty() && e.asp_description.empty() && e.source.empty())
          return DISP_E_MEMBERNOTFOUND;
        return set_bstr(result, e.description.empty() ? e.asp_description : e.description);
      case kASPCode:
        return set_bstr(result, e.asp_code);
      case kNumber:
        set_i4(result, e.number);
        return S_OK;
      case kSource:
        return set_bstr(result, e.source);
      case kCategory:
        return set_bstr(result, e.category);
      case kFile:
        return set_bstr(result, e.file);
      case kLine:
        set_i4(result, e.line);
        return S_OK;
      case kColumn:
        set_i4(result, e.column);
        return S_OK;
      case kDescription:
        return set_bstr(result, e.description);
      case kASPDescription:
        return set_bstr(result, e.asp_description);
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  });
}

HRESULT AspErrorDispatch::get_ASPCode(BSTR* out) { return text_out(out, error_.asp_code); }
HRESULT AspErrorDispatch::get_Number(long* out) { return number_out(out, error_.number); }
HRESULT AspErrorDispatch::get_Category(BSTR* out) { return text_out(out, error_.category); }
HRESULT AspErrorDispatch::get_File(BSTR* out) { return text_out(out, error_.file); }
HRESULT AspErrorDispatch::get_Line(long* out) { return number_out(out, error_.line); }
HRESULT AspErrorDispatch::get_Description(BSTR* out) { return text_out(out, error_.description); }
HRESULT AspErrorDispatch::get_ASPDescription(BSTR* out) { return text_out(out, error_.asp_description); }
HRESULT AspErrorDispatch::get_Column(long* out) { return number_out(out, error_.column); }
HRESULT AspErrorDispatch::get_Source(BSTR* out) { return text_out(out, error_.source); }

}  // namespace ombrisa
