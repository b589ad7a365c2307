// Multipart uploads: the parser the page controller runs at the start of its
// process cycle, and the uploaded form it hands out as the POST collection:
// field names mapped to their values, texts or uploaded files.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "components/plix/form_file.h"
#include "components/plix/framework.h"
#include "kel/asp_interfaces.h"

namespace plix {

// The collections answer DISPID 0 by calling their own `get_Item` with the
// argument (a missing one as VT_ERROR); they have no names.
template <class Collection>
class PassiveItemTypeInfo final : public StaticTypeInfo {
public:
  constexpr PassiveItemTypeInfo() : StaticTypeInfo(nullptr, 0, nullptr, 0) {}
  HRESULT Invoke(PVOID instance, MEMBERID id, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 UINT*) override {
    if (id != DISPID_VALUE || !(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET))) return DISP_E_MEMBERNOTFOUND;
    VARIANT argument;
    VariantInit(&argument);
    argument.vt = VT_ERROR;
    argument.scode = DISP_E_PARAMNOTFOUND;
    if (params && params->cArgs > 0) {
      if (!params->rgvarg) return DISP_E_BADPARAMCOUNT;
      const VARIANT* given = dereference(&params->rgvarg[params->cArgs - 1]);
      if (!given) return DISP_E_TYPEMISMATCH;
      argument = *given;  // lent for the call: get_Item takes its key by value and keeps nothing
    }
    VARIANT unused;
    VARIANT* out = result ? result : &unused;
    VariantInit(out);
    HRESULT hr = static_cast<Collection*>(instance)->get_Item(argument, out);
    if (!result) VariantClear(&unused);
    return hr;
  }
};

class GMultipartForm : public IRequestDictionary {
public:
  using Values = std::vector<_variant_t>;

  static const IID& own_iid() { return IID_IRequestDictionary; }
  static StaticTypeInfo& type_info();

  HRESULT get_Item(VARIANT key, VARIANT* value) override;
  HRESULT get__NewEnum(IUnknown** out) override;
  HRESULT get_Count(int32_t* count) override;
  HRESULT get_Key(VARIANT index, VARIANT* key) override;

  // Appends a value (moved in) to the name's list.
  void Append(const std::wstring& name, _variant_t&& value) { fields_[name].push_back(std::move(value)); }

private:
  std::map<std::wstring, Values> fields_;  // names compared by code point
};

class GMultipartFormStringList : public IStringList {
public:
  ~GMultipartFormStringList();
  static const IID& own_iid() { return IID_IStringList; }
  static StaticTypeInfo& type_info();

  HRESULT get_Item(VARIANT index, VARIANT* value) override;
  HRESULT get_Count(int32_t* count) override;
  HRESULT get__NewEnum(IUnknown** out) override;

  // Shows `values`, which live inside `form`; the list keeps the form alive.
  void View(IRequestDictionary* form, const GMultipartForm::Values* values);

private:
  IRequestDictionary* form_ = nullptr;
  const GMultipartForm::Values* values_ = nullptr;
};

using MultipartFormObject = GDualImplForPool<GMultipartForm, IRequestDictionary>;
using MultipartFormStringListObject = GDualImplForPool<GMultipartFormStringList, IStringList>;

// Parses the request's body when it is a "multipart/form-data" upload. As soon
// as the body is read, *form receives the new form (a counted reference); a
// failure later keeps the fields parsed before it there. S_OK with no form
// when the request is no upload, and when *form already holds the form of an
// earlier parse (the body can be read once). `make_stream` makes each file's stream (the
// stream component when null).
HRESULT ParseMultipartUpload(IRequest* request, IRequestDictionary** form, StreamMaker make_stream = nullptr);

}  // namespace plix
