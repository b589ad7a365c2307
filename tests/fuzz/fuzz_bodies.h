// Entry functions of the request-body fuzz targets. The libFuzzer targets call
// them; the unit tests replay the seed corpus through the same functions.
// Each returns false when an invariant broke (the fuzz target then aborts).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace halv_fuzz {

// Input: one byte n, then n bytes of Content-Type, then the body (POST).
bool fuzz_multipart_one(const uint8_t* data, size_t size);
// Input: the body of an application/json request.
bool fuzz_json_body_one(const uint8_t* data, size_t size);

// The seed inputs, made from the golden test bodies.
std::vector<std::string> multipart_seed_inputs();
std::vector<std::string> json_seed_inputs();
// The seeds of the libFuzzer target being built (defined by each target).
std::vector<std::string> seed_inputs();

}  // namespace halv_fuzz
