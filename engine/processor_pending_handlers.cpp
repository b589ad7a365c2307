// Interpreter handlers whose bodies are not written yet. Each one raises
// E_NOTIMPL, which the run loop reports as "Not implemented". A handler leaves
// this file when its real body is written elsewhere.
#include "engine/processor.h"

#define PENDING(name) \
  bool CProcessor::name(CodeEntry&) { throw _com_error(E_NOTIMPL); }
