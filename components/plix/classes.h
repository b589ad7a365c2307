// The implementation classes of the library's creatable components.
#pragma once

#include "components/plix/framework.h"
#include "components/plix/page_controller.h"
#include "components/plix/text_templator.h"
#include "components/plix/utility.h"

namespace plix {

// Adds to GIUtilityImpl<IUtility> only the two static hooks own_iid and type_info, which return
// IID_IUtility and utility_type_info(); UtilityObject names the GDualImplForPool built on this
// class.
class UtilityImpl : public GIUtilityImpl<IUtility> {
public:
  static const IID& own_iid() { return IID_IUtility; }
  static StaticTypeInfo& type_info() { return utility_type_info(); }
};

using UtilityObject = GDualImplForPool<UtilityImpl, IUtility>;
using TextTemplatorObject = GDualImplForPool<TextTemplatorImpl, ITextTemplator>;

}  // namespace plix
