// Plain collections the runtime hands to the intrinsic objects: the parsed
// query string, form body and route parameters, and the parsed Cookie header.
// The parsers that fill them belong to the intrinsic objects.
#pragma once

#include <string>
#include <vector>

#include "text/ascii_case.h"

namespace ombrisa {

// An ordered collection of multi-valued byte-string items. Every key stands
// once in `keys`, in the order of its first appearance and as first spelled,
// and has one entry in `values`; keys compare without regard to the case of
// ASCII letters, as classic pages read them (`?q=1` is `QueryString("Q")`).
struct QueryCollectionData {
  QueryCollectionData() { values.max_load_factor(1.0f); }
  std::vector<std::string> keys;
  CaselessMap<std::vector<std::string>> values;
};

// Cookie names in the order of first appearance, as first spelled, compared
// without regard to ASCII case; each value as received (trimmed, still
// URL-encoded), so that a cookie with sub-keys is split before its pieces
// are decoded.
struct CookieCollectionData {
  CookieCollectionData() { values.max_load_factor(1.0f); }
  std::vector<std::string> names;
  CaselessMap<std::string> values;
  uint32_t code_page = 65001;  // the code page the values' bytes are read in once decoded
};

}  // namespace ombrisa
