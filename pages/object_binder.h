// The script host's binder over the real intrinsic objects (Request,
// Response, Server, Session, Application and the namespace objects).
#pragma once

#include "pages/run_objects.h"

namespace ombrisa {

// Process-wide and stateless; `halv` installs it with
// set_default_intrinsic_binder before the first run.
IntrinsicBinder* object_binder();

}  // namespace ombrisa
