/*
 * Turns stored auth rules into normalised, validated form and decides per request whether the rule
 * forces a redirect. It does this by testing the path and then looking up the rule's key in the
 * session.
 */
#include "objects/auth_rules.h"

#include "objects/route_patterns.h"
#include "runtime/session_store.h"
#include "text/text_helpers.h"

namespace ombrisa {

bool compile_auth_rule(const AuthRule& rule, CompiledAuthRule& out, std::string& error) {
  CompiledAuthRule compiled;
  compiled.pattern = normalize_route_path(rule.pattern);
  compiled.redirect = normalize_route_path(rule.redirect);
  compiled.session_key = trim(rule.session_key);
  // The checks run on the normalised and trimmed values, so a key made only of white space is
  // rejected.
  if (compiled.pattern.empty()) {
    error = "auth pattern cannot be empty";
    return false;
  }
  if (compiled.session_key.empty()) {
    error = "auth session key cannot be empty";
    return false;
  }
  if (compiled.redirect.empty()) {
    error = "auth redirect target cannot be empty";
    return false;
  }
  const std::string& p = compiled.pattern;
  size_t star = p.find('*');
  if (star != std::string::npos) {
    if (p.size() < 2 || star != p.size() - 1 || p[p.size() - 2] != '/') {
      error = "auth wildcard is only supported as trailing /*";
      return false;
    }
    compiled.is_prefix = true;
    compiled.prefix = p.substr(0, p.size() - 1);
    compiled.prefix_lower = ascii_lower(compiled.prefix);
  }
  out = std::move(compiled);
  return true;
}

bool auth_rule_applies(const CompiledAuthRule& rule, const std::string& path) {
  return rule.is_prefix ? starts_with_ci(path, rule.prefix_lower) : ascii_iequals_view(path, rule.pattern);
}

bool check_auth_rule(const CompiledAuthRule& rule, const std::string& path, const std::string& session_id,
                     Runtime& runtime) {
  if (!auth_rule_applies(rule, path)) return false;
  // The redirect target is exempt, so a request to it is never redirected again.
  if (ascii_iequals_view(path, rule.redirect)) return false;
  if (valid_session_id(runtime, session_id, true).empty()) return true;
  char buffer[4096];
  uint32_t length = 0;
  // A stored value counts only when it is non-empty. Failing that, an object stored under the key
  // also lets the request through.
  if (runtime.get_session_value(session_id.c_str(), rule.session_key.c_str(), buffer, sizeof buffer, &length) ==
          StoreResult::Done &&
      length != 0)
    return false;
  IUnknown* object = nullptr;
  if (runtime.get_session_object(session_id.c_str(), rule.session_key.c_str(), &object)) {
    // Released here, with no runtime lock held.
    if (object) object->Release();
    return false;
  }
  return true;
}

}  // namespace ombrisa
