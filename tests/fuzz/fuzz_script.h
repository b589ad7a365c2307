// Entry function of the script fuzz target. The libFuzzer target calls it;
// the unit tests replay the seeds through the same function. It returns false
// when an invariant broke (the fuzz target then aborts).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace halv_fuzz {

// Input: script text (UTF-8, read byte by byte as characters), parsed and run
// on a processor with the built-in library and an item "out" whose Write
// takes anything; a run still going after 200 ms is interrupted.
// `failed`, when given, tells whether the text failed to compile or to run.
bool fuzz_script_one(const uint8_t* data, size_t size, bool* failed = nullptr);

// Scripts that reach every family of statements and built-ins.
std::vector<std::string> script_seed_inputs();

}  // namespace halv_fuzz
