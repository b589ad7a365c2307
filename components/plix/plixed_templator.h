// PlixedTemplator: a templator a page controller makes with NewTemplator. Its
// tags draw script values, the controller's View, the per-user Bag and the
// page's Session, Application and Request values; "%" tags call script
// functions named by the templator's prefix and the tag's name.
#pragma once

#include <string>
#include <vector>

#include "components/plix/page_controller.h"
#include "components/plix/templator_concept.h"
#include "kel/dictionary_stream.h"

namespace plix {

class GIPlixedTemplatorImpl : public IPlixedTemplator, public CTemplatorConcept {
public:
  GIPlixedTemplatorImpl();
  ~GIPlixedTemplatorImpl() override;
  static const IID& own_iid() { return IID_IPlixedTemplator; }
  static StaticTypeInfo& type_info() { return plixed_templator_type_info(); }
  static HRESULT InjectIntrinsics(IUnknown* object, IGetContextProperties* context);

  HRESULT putref_Script(IDispatch* script) override;
  HRESULT get_Script(IDispatch** out) override;
  HRESULT get_Main(IDispatch** out) override;
  HRESULT putref_Stream(IUnknown* stream) override;
  HRESULT get_Stream(IUnknown** out) override;
  HRESULT ProcessTemplateFile(BSTR path, BSTR charset) override;
  HRESULT ProcessTemplate(BSTR text) override;
  HRESULT Write(BSTR text, VARIANT_BOOL encode) override;
  HRESULT Flush(BSTR* out) override;

  HRESULT DrawTag(const TemplateTag& tag) override;

  // Binds the templator to the page controller that made it; each pointer
  // gets a reference of the templator's own (view and bag may be null).
  void Bind(IPlix* main, const wchar_t* prefix, IDictionaryObject* view, IDictionaryObject* bag);

private:
  HRESULT CallFunction(const TemplateTag& tag);
  HRESULT DrawScriptValue(const TemplateTag& tag, bool encode);
  HRESULT DrawValue(VARIANT& value, const TemplateTag& tag, bool encode);

  ScriptItems scripts_;
  IPlix* main_ = nullptr;  // counted: a templator kept by a script outlives nothing it needs
  std::wstring name_;
  IDictionaryObject* view_ = nullptr;
  IDictionaryObject* bag_ = nullptr;
  Intrinsics intrinsics_;
};

using PlixedTemplatorObject = GDualImplForPool<GIPlixedTemplatorImpl, IPlixedTemplator>;

// NewTemplator of the page controller `main`: a PlixedTemplator made in the
// page's object context and bound to `main`, its View and the per-user Bag.
HRESULT NewPlixedTemplator(IPlix* main, BSTR prefix, IDictionaryObject* view, IDictionaryObject* bag,
                           IDispatch** out);

}  // namespace plix
