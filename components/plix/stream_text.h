// The stream component as Plix uses it: an empty open stream for output and
// uploads, and whole-file text reading.
#pragma once

#include "kel.h"
#include "kel/dictionary_stream.h"

namespace plix {

// Creates a stream component and opens it empty.
HRESULT new_open_stream(IStreamObject** out);

// Reads the whole text of the file at `path` (as given) in `charset` through a
// stream component of its own. Success codes other than S_OK become S_OK.
HRESULT ReadTextFile(BSTR path, BSTR charset, BSTR* out);

}  // namespace plix
