// Route patterns of the Router feature: normalising route paths, compiling a
// rule once (with every message a script author can see) and matching it
// against request paths, capturing named parameters. Byte strings throughout:
// nothing is percent-decoded and no dot segment is removed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/collection_data.h"
#include "runtime/runtime.h"

namespace ombrisa {

// One rule as a router object stores it. No methods: any method.
struct RouteRule {
  std::string pattern;
  std::vector<std::string> methods;
  std::string target;
};

struct RouteSegment {
  std::string literal;  // whole plain segment, or the text before "{"
  std::string name;     // parameter name; empty for a plain segment
  std::string suffix;   // text after "}"
  bool has_param = false;
  // ASCII lower-cased copies, so matching folds only the request side.
  std::string literal_lower;
  std::string suffix_lower;
};

struct CompiledRoute {
  std::string pattern;  // normalised
  bool is_prefix = false;
  std::string prefix;                // prefix route: the pattern without its final "*"
  std::string prefix_lower;          // the same, ASCII lower-cased
  std::vector<std::string> methods;  // trimmed, upper-cased
  std::string target;                // normalised
  std::vector<RouteSegment> segments;
};

class RouteTable final : public ApplicationFeatureTable {
public:
  std::vector<CompiledRoute> routes;
  size_t rule_count() const override { return routes.size(); }
};

// Equal length and equal bytes after ASCII lower-casing.
bool ascii_iequals_view(std::string_view a, std::string_view b);
// The text, ASCII lower-cased, begins with `lower_prefix`.
bool starts_with_ci(std::string_view text, std::string_view lower_prefix);

// Trimmed; backslashes to slashes; no doubled slash; one leading slash. ""
// stays "".
std::string normalize_route_path(const std::string& path);
// The same into `out`, reusing its storage.
void normalize_route_path_into(std::string_view path, std::string& out);
// The segments after one leading slash, empty ones kept; "" has none.
std::vector<std::string> split_route_path(const std::string& path);
// Appends the segments as views into `path` (which must outlive them).
void split_route_path_views(std::string_view path, std::vector<std::string_view>& out);

// True with `out` replaced; false with `error` set and `out` untouched.
bool compile_route(const RouteRule& rule, CompiledRoute& out, std::string& error);
// True when the request matches; the captures are then in `out` (emptied
// first unless the method already refused).
bool match_route(const CompiledRoute& route, const std::string& path, const std::string& method,
                 QueryCollectionData& out);

// The matching step with the request prepared once for many routes: the
// method trimmed and upper-cased, the path split with split_route_path_views.
bool match_route_prepared(const CompiledRoute& route, std::string_view path,
                          const std::vector<std::string_view>& path_segments, std::string_view upper_method,
                          QueryCollectionData& out);

// The request method as routes compare it: trimmed, ASCII upper-cased.
std::string route_method_key(std::string_view method);

}  // namespace ombrisa

// Diagnostic probes: 0 with the text and its NUL in `out` (and its length),
// or -1 for a null argument, a zero capacity or a text that does not fit.
extern "C" {
int probe_compile_route(const char* pattern, char* out, uint32_t capacity, uint32_t* length);
int probe_match_route(const char* pattern, const char* allowed_method, const char* request_method,
                      const char* request_path, const char* target, char* out, uint32_t capacity, uint32_t* length);
}
