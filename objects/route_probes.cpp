// Diagnostic probes over the route machinery, callable with plain C strings.
#include <cstring>
#include <new>

#include "objects/route_patterns.h"

namespace {

using ombrisa::CompiledRoute;
using ombrisa::QueryCollectionData;
using ombrisa::RouteRule;

// Room is needed for the text plus its NUL. On failure nothing is written and `length` is left
// untouched.
int copy_out(const std::string& text, char* out, uint32_t capacity, uint32_t* length) {
  if (text.size() + 1 > capacity) return -1;
  std::memcpy(out, text.c_str(), text.size() + 1);
  if (length) *length = static_cast<uint32_t>(text.size());
  return 0;
}

}  // namespace

extern "C" int probe_compile_route(const char* pattern, char* out, uint32_t capacity, uint32_t* length) {
  if (!pattern || !out || capacity == 0) return -1;
  try {
    // The target is fixed, so only pattern errors can appear, as "compiled=0|error=<message>".
    RouteRule rule{pattern, {}, "/target.api"};
    CompiledRoute route;
    std::string error;
    std::string text = ombrisa::compile_route(rule, route, error) ? "compiled=1" : "compiled=0|error=" + error;
    return copy_out(text, out, capacity, length);
  } catch (...) {
    return -1;
  }
}

extern "C" int probe_match_route(const char* pattern, const char* allowed_method, const char* request_method,
                                 const char* request_path, const char* target, char* out, uint32_t capacity,
                                 uint32_t* length) {
  if (!pattern || !out || capacity == 0 || !request_path || !target) return -1;
  try {
    RouteRule rule{pattern, {}, target};
    // A null or empty allowed method leaves the rule open to every method.
    if (allowed_method && *allowed_method) rule.methods.emplace_back(allowed_method);
    CompiledRoute route;
    std::string error;
    // A pattern that does not compile also returns -1, the same result as a bad argument.
    if (!ombrisa::compile_route(rule, route, error)) return -1;
    std::string method = request_method && *request_method ? request_method : "GET";
    QueryCollectionData captures;
    // The request path is normalised the same way as the pattern. Example: pattern "/users/{id}"
    // with path "Users/7" gives "match=1|count=1|id=7".
    if (!ombrisa::match_route(route, ombrisa::normalize_route_path(request_path), method, captures))
      return copy_out("match=0", out, capacity, length);
    std::string text = "match=1|count=" + std::to_string(captures.keys.size());
    // Captures are listed in pattern order, as `keys` holds them.
    for (const std::string& name : captures.keys) text += "|" + name + "=" + captures.values[name].front();
    return copy_out(text, out, capacity, length);
  } catch (...) {
    return -1;
  }
}
