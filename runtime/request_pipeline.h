// Pieces of the request pipeline that stand on their own.
#pragma once

#include <cstdint>

namespace ombrisa {

// The delay a query asks for with "sleep_ms=": the digits right after its
// first occurrence, capped at 3000; 0 without it.
uint32_t query_sleep_ms(const char* query);

// The response limit a request works under, with 0 standing for the default.
uint32_t effective_buffering_limit(uint32_t setting);

}  // namespace ombrisa
