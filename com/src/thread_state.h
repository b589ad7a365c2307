// What the layer keeps per thread: the object context and the current error
// object. Nothing releases them when a thread ends; CoUninitialize does.
#pragma once

#include "kel.h"

class CoContext;

namespace kel {

struct ComThreadState {
  CoContext* context = nullptr;
  IErrorInfo* error_info = nullptr;  // one reference held
};

ComThreadState& thread_state();

}  // namespace kel
