// The implementation classes. Utility is whole; the page controller's and the
// templator's own members come with the page-controller and template work and
// answer E_NOTIMPL until then (the page controller's utility members work).
#pragma once

#include "components/plix/framework.h"
#include "components/plix/text_templator.h"
#include "components/plix/utility.h"

namespace plix {

class UtilityImpl : public GIUtilityImpl<IUtility> {
 public:
  static const IID& own_iid() { return IID_IUtility; }
  static StaticTypeInfo& type_info() { return utility_type_info(); }
};

// The page's intrinsic objects as an in-context object keeps them.
struct Intrinsics {
  IUnknown* server = nullptr;
  IUnknown* application = nullptr;
  IUnknown* request = nullptr;
  IUnknown* response = nullptr;
  IUnknown* session = nullptr;  // null on a page without session state
  void clear();
};

// Reads "Server", "Application", "Request", "Response" and "Session" from the
// object context and keeps their own interfaces.
HRESULT read_intrinsics(IGetContextProperties* context, Intrinsics& out);

#define PLIX_NOT_YET(signature) \
  HRESULT signature override { return E_NOTIMPL; }

class PlixImpl : public GIUtilityImpl<IPlix> {
 public:
  ~PlixImpl();
  static const IID& own_iid() { return IID_IPlix; }
  static StaticTypeInfo& type_info() { return plix_type_info(); }
  static HRESULT InjectIntrinsics(IUnknown* object, IGetContextProperties* context);

  PLIX_NOT_YET(putref_Script(IDispatch*))
  PLIX_NOT_YET(get_Script(IDispatch**))
  PLIX_NOT_YET(put_Command(BSTR))
  PLIX_NOT_YET(get_Command(BSTR*))
  PLIX_NOT_YET(put_Template(BSTR))
  PLIX_NOT_YET(get_Template(BSTR*))
  PLIX_NOT_YET(put_TemplateFolder(BSTR))
  PLIX_NOT_YET(get_TemplateFolder(BSTR*))
  PLIX_NOT_YET(put_TemplateExt(BSTR))
  PLIX_NOT_YET(get_TemplateExt(BSTR*))
  PLIX_NOT_YET(put_TemplateCharset(BSTR))
  PLIX_NOT_YET(get_TemplateCharset(BSTR*))
  PLIX_NOT_YET(put_DefaultTemplate(BSTR))
  PLIX_NOT_YET(get_DefaultTemplate(BSTR*))
  PLIX_NOT_YET(put_TemplatePermissionPath(BSTR))
  PLIX_NOT_YET(get_TemplatePermissionPath(BSTR*))
  PLIX_NOT_YET(put_CommandName(BSTR))
  PLIX_NOT_YET(get_CommandName(BSTR*))
  HRESULT putref_Output(IUnknown* output) override;
  HRESULT get_Output(IUnknown** out) override;
  PLIX_NOT_YET(get_View(IDispatch**))
  PLIX_NOT_YET(get_Bag(IDispatch**))
  PLIX_NOT_YET(get_Include(IDispatch**))
  PLIX_NOT_YET(get_Request(IDispatch**))
  PLIX_NOT_YET(put_Name(BSTR))
  PLIX_NOT_YET(get_Name(BSTR*))
  PLIX_NOT_YET(put_Backable(VARIANT_BOOL))
  PLIX_NOT_YET(get_Backable(VARIANT_BOOL*))
  PLIX_NOT_YET(put_NullIsEmpty(VARIANT_BOOL))
  PLIX_NOT_YET(get_NullIsEmpty(VARIANT_BOOL*))
  PLIX_NOT_YET(put_SubmitDecodeOnPutInto(VARIANT_BOOL))
  PLIX_NOT_YET(get_SubmitDecodeOnPutInto(VARIANT_BOOL*))
  PLIX_NOT_YET(put_CacheTemplate(VARIANT_BOOL))
  PLIX_NOT_YET(get_CacheTemplate(VARIANT_BOOL*))
  PLIX_NOT_YET(put_SelfEncode(VARIANT_BOOL))
  PLIX_NOT_YET(get_SelfEncode(VARIANT_BOOL*))
  PLIX_NOT_YET(AddScript(IDispatch*))
  PLIX_NOT_YET(PutIntoBag(BSTR, VARIANT_BOOL))
  PLIX_NOT_YET(PutIntoView(BSTR, VARIANT_BOOL))
  PLIX_NOT_YET(PutIntoProp(BSTR, VARIANT_BOOL))
  PLIX_NOT_YET(Write(BSTR, VARIANT_BOOL))
  PLIX_NOT_YET(Abandon())
  PLIX_NOT_YET(AddLog(BSTR, BSTR))
  PLIX_NOT_YET(FireEvent(BSTR, VARIANT*, VARIANT*, VARIANT_BOOL*))
  PLIX_NOT_YET(AddMessage(VARIANT*, BSTR))
  PLIX_NOT_YET(MessageExists(VARIANT*, VARIANT_BOOL*))
  PLIX_NOT_YET(ProcessTemplate(BSTR))
  PLIX_NOT_YET(Process())
  PLIX_NOT_YET(ToArray(IDispatch*, SAFEARRAY**))
  PLIX_NOT_YET(ToCommand(BSTR, BSTR*))
  PLIX_NOT_YET(ToParameter(BSTR, BSTR, BSTR*))
  PLIX_NOT_YET(Redirect(BSTR))
  PLIX_NOT_YET(DrawTemplate(BSTR))
  PLIX_NOT_YET(NewADOCommand(VARIANT*, BSTR, LONG, IDispatch**))
  PLIX_NOT_YET(NewTemplator(BSTR, IDispatch**))
  // Mail is not part of this library: always E_NOTIMPL.
  HRESULT NewMail(BSTR, LONG) override { return E_NOTIMPL; }

  const Intrinsics& intrinsics() const { return intrinsics_; }

 private:
  Intrinsics intrinsics_;
  IUnknown* output_ = nullptr;
};


#undef PLIX_NOT_YET

using UtilityObject = GDualImplForPool<UtilityImpl, IUtility>;
using PlixObject = GDualImplForPool<PlixImpl, IPlix>;
using TextTemplatorObject = GDualImplForPool<TextTemplatorImpl, ITextTemplator>;

}  // namespace plix
