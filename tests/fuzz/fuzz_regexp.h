// Entry function of the regular expression fuzz target. The libFuzzer target
// calls it; the unit tests replay the seeds through the same function. It
// returns false when an invariant broke (the fuzz target then aborts).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace halv_fuzz {

// Input: a byte of flags (1 IgnoreCase, 2 Multiline, 4 Global), then the
// pattern, the text and the replacement, separated by the byte 0x01 (each
// byte read as a character). A RegExp runs Test, Execute and Replace on them.
// The invariants: the three agree on whether the pattern compiles; Test is
// True exactly when Execute finds a match (when both finish); every match
// lies inside the text and its Value is the text there; Replace with "$&"
// gives the text back unchanged.
bool fuzz_regexp_one(const uint8_t* data, size_t size);

// Patterns, texts and replacements of the script cases.
std::vector<std::string> regexp_seed_inputs();

}  // namespace halv_fuzz
