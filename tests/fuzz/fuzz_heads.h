// Entry function of the request-head fuzz target. The libFuzzer target calls
// it; the unit tests replay the seeds through the same function. It returns
// false when an invariant broke (the fuzz target then aborts).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace halv_fuzz {

// Input: the bytes a client sent, parsed as a connection thread parses a head
// (request line, header lines, query items, the path) and checked.
bool fuzz_request_head_one(const uint8_t* data, size_t size);

// Heads of every kind the parser accepts or refuses.
std::vector<std::string> head_seed_inputs();

}  // namespace halv_fuzz
