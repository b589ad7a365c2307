// The implementation classes. The templator's own members come with the
// template work and answer E_NOTIMPL until then.
#pragma once

#include "components/plix/framework.h"
#include "components/plix/page_controller.h"
#include "components/plix/utility.h"

namespace plix {

class UtilityImpl : public GIUtilityImpl<IUtility> {
 public:
  static const IID& own_iid() { return IID_IUtility; }
  static StaticTypeInfo& type_info() { return utility_type_info(); }
};

#define PLIX_NOT_YET(signature) \
  HRESULT signature override { return E_NOTIMPL; }

class TextTemplatorImpl : public ITextTemplator {
 public:
  static const IID& own_iid() { return IID_ITextTemplator; }
  static StaticTypeInfo& type_info() { return text_templator_type_info(); }

  PLIX_NOT_YET(putref_Script(IDispatch*))
  PLIX_NOT_YET(get_Script(IDispatch**))
  PLIX_NOT_YET(putref_Stream(IUnknown*))
  PLIX_NOT_YET(get_Stream(IUnknown**))
  PLIX_NOT_YET(ProcessTemplateFile(BSTR, BSTR))
  PLIX_NOT_YET(ProcessTemplate(BSTR))
  PLIX_NOT_YET(Write(BSTR))
  PLIX_NOT_YET(Flush(BSTR*))
};

#undef PLIX_NOT_YET

using UtilityObject = GDualImplForPool<UtilityImpl, IUtility>;
using TextTemplatorObject = GDualImplForPool<TextTemplatorImpl, ITextTemplator>;

}  // namespace plix
