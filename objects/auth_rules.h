// Session-based access rules: a path, or a path prefix, that only a session
// holding a non-empty value (or an object) under a key may reach; everyone
// else is sent to a redirect target.
#pragma once

#include <string>
#include <vector>

#include "runtime/runtime.h"

namespace ombrisa {

// One rule as the builder object stores it.
struct AuthRule {
  std::string pattern;
  std::string session_key;
  std::string redirect;
};

struct CompiledAuthRule {
  std::string pattern;  // normalised route path
  bool is_prefix = false;
  std::string prefix;        // prefix rule: the pattern without its "*"
  std::string prefix_lower;  // the same, ASCII lower-cased
  std::string session_key;   // trimmed, case kept
  std::string redirect;      // normalised route path
};

class AuthBySessionTable final : public ApplicationFeatureTable {
public:
  std::vector<CompiledAuthRule> rules;
  size_t rule_count() const override { return rules.size(); }
};

// True with `out` set; false with the message in `error`.
bool compile_auth_rule(const AuthRule& rule, CompiledAuthRule& out, std::string& error);

// True when the rule covers `path` (normalised) at all.
bool auth_rule_applies(const CompiledAuthRule& rule, const std::string& path);

// True when the request must be redirected to rule.redirect: the rule covers
// the path, the path is not the redirect target itself, and the live session
// `session_id` ("" for none) holds nothing under the key. Reads the session
// without refreshing it.
bool check_auth_rule(const CompiledAuthRule& rule, const std::string& path, const std::string& session_id,
                     Runtime& runtime);

}  // namespace ombrisa
