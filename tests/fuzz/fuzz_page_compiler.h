// Entry function of the page compiler's fuzz target. The libFuzzer target
// calls it; the unit tests replay the seeds through the same function. It
// returns false when an invariant broke (the fuzz target then aborts).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace halv_fuzz {

// Input: up to four files split at the byte 0x01, written as p.asp, a.inc,
// sub/b.inc and sub/c.inc in a folder of their own; a first byte 0x02 turns
// parent paths on. p.asp is compiled as the template cache compiles a page:
// includes expanded, the directive block read (and the includes read again in
// the code page it names), the text split into blocks and sections.
bool fuzz_page_compiler_one(const uint8_t* data, size_t size);

// Pages, directive blocks and include chains of every kind the compiler's
// tests use, accepted and refused.
std::vector<std::string> page_compiler_seed_inputs();

}  // namespace halv_fuzz
