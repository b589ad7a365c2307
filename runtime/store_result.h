// What a call on the session store or the application variables did. The C
// API gives its callers numbers for these (state_api.cpp); inside, they have
// names.
#pragma once

#include <cstdint>

namespace ombrisa {

enum class StoreResult : uint8_t {
  Done,
  NoArgument,  // a null argument, or no buffer to copy into
  NoSession,   // no live session entry under the id
  NoValue,     // nothing stored under the name
  // The byte budget has no room (the session store's even after ending idle
  // sessions, or the application variables'): nothing stored.
  NoRoom,
};

}  // namespace ombrisa
