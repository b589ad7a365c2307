// ADO's constants (adOpenStatic, adCmdText, adUseClient, ...), which a page
// that names ADO's type library in a METADATA comment reads as global names:
// the script host publishes this object as the page's ASPGLOBALTLB item, whose
// members are global names, as classic ASP publishes type libraries. A
// page's own Const of the same name (adovbs.inc) wins over it.
#pragma once

#include "kel.h"

namespace ombrisa {

// The one object, for the life of the process: it holds no state, so every
// run and thread shares it, and it counts no references.
IDispatch* ado_constants();

}  // namespace ombrisa
