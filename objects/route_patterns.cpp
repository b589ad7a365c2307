#include "objects/route_patterns.h"

#include <cstring>

#include "httpserv/ascii.h"
#include "text/text_helpers.h"

namespace ombrisa {

namespace {

bool is_name_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }

// A name starts with an ASCII letter or underscore and goes on with letters, digits or
// underscores: "id2" passes, "2id" and "" fail.
bool valid_parameter_name(const std::string& name) {
  if (name.empty() || !is_name_start(name[0])) return false;
  for (char c : name)
    if (!is_name_char(c)) return false;
  return true;
}

// One piece of a pattern as a segment, or the message that refuses it.
const char* compile_segment(const std::string& piece, RouteSegment& segment) {
  // A piece with no "{" is a plain literal, even if it holds a "}". Example: "item{id}.json" gives
  // literal "item", name "id" and suffix ".json".
  size_t open = piece.find('{');
  if (open == std::string::npos) {
    segment.literal = piece;
    segment.literal_lower = ascii_lower(piece);
    return nullptr;
  }
  size_t close = piece.find('}', open + 1);
  // A missing "}" or a second "{" anywhere after the first refuses the piece, so "{a{b}" and
  // "{a}{b}" get this message.
  if (close == std::string::npos || piece.find('{', open + 1) != std::string::npos)
    return "route parameter syntax is invalid";
  if (piece.find('}', close + 1) != std::string::npos) return "route segment may contain at most one parameter";
  // The name is trimmed, so "{ id }" captures under "id".
  segment.name = trim(piece.substr(open + 1, close - open - 1));
  if (!valid_parameter_name(segment.name)) return "route parameter name is invalid";
  segment.literal = piece.substr(0, open);
  segment.suffix = piece.substr(close + 1);
  segment.literal_lower = ascii_lower(segment.literal);
  segment.suffix_lower = ascii_lower(segment.suffix);
  segment.has_param = true;
  return nullptr;
}

// Only `text` is folded, so the suffix must already be lower-case.
bool ends_with_ci(std::string_view text, std::string_view lower_suffix) {
  return text.size() >= lower_suffix.size() &&
         starts_with_ci(text.substr(text.size() - lower_suffix.size()), lower_suffix);
}

}  // namespace

bool ascii_iequals_view(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_iequals_n(a.data(), b.data(), a.size());
}

bool starts_with_ci(std::string_view text, std::string_view lower_prefix) {
  if (text.size() < lower_prefix.size()) return false;
  for (size_t i = 0; i < lower_prefix.size(); ++i)
    if (::ascii_lower(text[i]) != lower_prefix[i]) return false;
  return true;
}

// Example: " api//users/ " trims to "api//users/", gains a leading slash and collapses to
// "/api/users/". A trailing slash is kept.
void normalize_route_path_into(std::string_view path, std::string& out) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
  size_t begin = 0, end = path.size();
  while (begin < end && blank(path[begin])) ++begin;
  while (end > begin && blank(path[end - 1])) --end;
  out.clear();
  if (begin == end) return;
  // When the path already starts with a slash or backslash, the loop writes that slash itself.
  if (path[begin] != '/' && path[begin] != '\\') out.push_back('/');
  // Backslashes become slashes and every run of slashes one slash, which is
  // what replacing "//" by "/" until none is left yields.
  for (size_t i = begin; i < end; ++i) {
    char c = path[i] == '\\' ? '/' : path[i];
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
}

std::string normalize_route_path(const std::string& path) {
  std::string out;
  normalize_route_path_into(path, out);
  return out;
}

void split_route_path_views(std::string_view path, std::vector<std::string_view>& out) {
  // "" yields no segments, but "/" yields one empty segment and "/a/" yields "a" and "".
  if (path.empty()) return;
  if (path[0] == '/') path.remove_prefix(1);
  for (;;) {
    size_t slash = path.find('/');
    if (slash == std::string_view::npos) {
      out.push_back(path);
      return;
    }
    out.push_back(path.substr(0, slash));
    path.remove_prefix(slash + 1);
  }
}

std::vector<std::string> split_route_path(const std::string& path) {
  std::vector<std::string_view> views;
  split_route_path_views(path, views);
  return std::vector<std::string>(views.begin(), views.end());
}

std::string route_method_key(std::string_view method) {
  std::string out = trim(std::string(method));
  for (char& c : out) c = ::ascii_upper(c);
  return out;
}

bool compile_route(const RouteRule& rule, CompiledRoute& out, std::string& error) {
  CompiledRoute route;
  route.pattern = normalize_route_path(rule.pattern);
  route.target = normalize_route_path(rule.target);
  if (route.pattern.empty()) {
    error = "route pattern cannot be empty";
    return false;
  }
  if (route.target.empty()) {
    error = "route target cannot be empty";
    return false;
  }
  size_t star = route.pattern.find('*');
  if (star != std::string::npos) {
    const std::string& p = route.pattern;
    if (star != p.size() - 1 || p.size() < 2 || p[p.size() - 2] != '/') {
      error = "route wildcard is only supported as trailing /*";
      return false;
    }
    route.is_prefix = true;
    route.prefix = p.substr(0, p.size() - 1);
    route.prefix_lower = ascii_lower(route.prefix);
  } else {
    // Duplicate names are compared exactly, so "{id}" and "{ID}" may coexist.
    for (const std::string& piece : split_route_path(route.pattern)) {
      RouteSegment segment;
      if (const char* message = compile_segment(piece, segment)) {
        error = message;
        return false;
      }
      if (segment.has_param) {
        for (const RouteSegment& earlier : route.segments)
          if (earlier.has_param && earlier.name == segment.name) {
            error = "route parameter names must be unique";
            return false;
          }
      }
      route.segments.push_back(std::move(segment));
    }
  }
  // An empty list means any method, but a listed method that trims to nothing is refused.
  for (const std::string& method : rule.methods) {
    std::string key = route_method_key(method);
    if (key.empty()) {
      error = "route method cannot be empty";
      return false;
    }
    route.methods.push_back(std::move(key));
  }
  out = std::move(route);
  return true;
}

bool match_route_prepared(const CompiledRoute& route, std::string_view path,
                          const std::vector<std::string_view>& path_segments, std::string_view upper_method,
                          QueryCollectionData& out) {
  // Methods were upper-cased at compile time, so an exact comparison with the prepared key
  // suffices.
  if (!route.methods.empty()) {
    bool allowed = false;
    for (const std::string& m : route.methods)
      if (m == upper_method) {
        allowed = true;
        break;
      }
    if (!allowed) return false;
  }
  out.keys.clear();
  out.values.clear();
  if (route.is_prefix) return starts_with_ci(path, route.prefix_lower);
  // Because counts must be equal, a request with a trailing slash has one more, empty, segment and
  // misses a pattern without one.
  if (path_segments.size() != route.segments.size()) return false;
  // Check every segment before capturing, so that a miss allocates nothing.
  for (size_t i = 0; i < route.segments.size(); ++i) {
    const RouteSegment& segment = route.segments[i];
    std::string_view piece = path_segments[i];
    if (!segment.has_param) {
      if (!ascii_iequals_view(piece, segment.literal_lower)) return false;
      continue;
    }
    // Strictly greater means a parameter captures at least one byte: "item.json" against
    // "item{id}.json" fails, since 9 <= 4 + 5.
    if (piece.size() <= segment.literal.size() + segment.suffix.size()) return false;
    if (!starts_with_ci(piece, segment.literal_lower) || !ends_with_ci(piece, segment.suffix_lower)) return false;
  }
  for (size_t i = 0; i < route.segments.size(); ++i) {
    const RouteSegment& segment = route.segments[i];
    if (!segment.has_param) continue;
    std::string_view piece = path_segments[i];
    // The captured value keeps the request's case: "Item42.JSON" gives "42".
    std::string_view value = piece.substr(segment.literal.size(),
                                          piece.size() - segment.literal.size() - segment.suffix.size());
    out.keys.push_back(segment.name);
    // Each name maps to a one-element list holding the value.
    out.values[segment.name].assign(1, std::string(value));
  }
  return true;
}

bool match_route(const CompiledRoute& route, const std::string& path, const std::string& method,
                 QueryCollectionData& out) {
  std::vector<std::string_view> segments;
  // Prefix routes never read segments, so the path is not split for them.
  if (!route.is_prefix) split_route_path_views(path, segments);
  return match_route_prepared(route, path, segments, route_method_key(method), out);
}

}  // namespace ombrisa
