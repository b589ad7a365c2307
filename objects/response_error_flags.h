// Three bytes the page executor owns for a run and reads after it, to choose
// how a page error is reported. The Response and Server objects set them.
#pragma once

#include <cstdint>

namespace ombrisa {

struct ResponseErrorFlags {
  uint8_t raised = 0;            // an intrinsic member raised an error to the script
  uint8_t used_after_error = 0;  // an intrinsic member was called again after that
  uint8_t commit_state = 0;      // the error came from the committed state or buffering off
};

// Called on entry of every member of an object that shares the flags.
inline void note_use_after_error(ResponseErrorFlags* flags) {
  if (flags && flags->raised) flags->used_after_error = 1;
}

}  // namespace ombrisa
