// Plain collections the runtime hands to the intrinsic objects: the parsed
// query string, form body and route parameters, and the parsed Cookie header.
// The parsers that fill them belong to the intrinsic objects.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace ombrisa {

// An ordered collection of multi-valued byte-string items. Every key stands
// once in `keys`, in the order of its first appearance, and has one entry in
// `values`; keys compare byte for byte.
struct QueryCollectionData {
  QueryCollectionData() { values.max_load_factor(1.0f); }
  std::vector<std::string> keys;
  std::unordered_map<std::string, std::vector<std::string>> values;
};

// Cookie names lower-cased, in the order of first appearance.
struct CookieCollectionData {
  CookieCollectionData() { values.max_load_factor(1.0f); }
  std::vector<std::string> names;
  std::unordered_map<std::string, std::string> values;
};

}  // namespace ombrisa
