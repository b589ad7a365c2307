/*
 * Installs what Application.Use is given and applies it to each request.
 * install_application_feature tells a router from a set of access rules by the definition
 * interface the object answers, then reads and compiles every rule. Only when all of them compile
 * does it append one table to runtime.application_features, under runtime.mutex.
 * run_registered_routers copies that list under the same mutex into per-thread scratch and runs
 * each router table in installation order, so one router can rewrite the path another produced. It
 * records every path seen along the way, checks every access rule against all of them, and then
 * writes its outputs.
 */
#include "objects/application_features.h"

#include <memory>
#include <vector>

#include "kel/feature_interfaces.h"
#include "objects/auth_rules.h"
#include "objects/route_patterns.h"
#include "runtime/com_ref.h"
#include "runtime/virtual_paths.h"
#include "text/text_helpers.h"

namespace ombrisa {

namespace {

constexpr const char* kExpectsEither =
    "Application.Use expects Server.CreateObject(\".Router\") or Server.CreateObject(\".AuthBySession\")";
constexpr const char* kExpectsAuth = "Application.Use expects Server.CreateObject(\".AuthBySession\")";
constexpr const char* kExpectsRouter = "Application.Use expects Server.CreateObject(\".Router\")";

// A BSTR the installer received and must free.
struct OwnedBstr {
  // SysFreeString accepts null, so a text never received frees nothing.
  BSTR text = nullptr;
  ~OwnedBstr() { SysFreeString(text); }
  // SysStringLen keeps the whole BSTR, embedded nulls included. A null BSTR reads as "".
  std::string utf8() const { return text ? wide_to_utf8(std::wstring(text, SysStringLen(text))) : std::string(); }
};

struct OwnedArray {
  SAFEARRAY* array = nullptr;
  ~OwnedArray() {
    if (array) SafeArrayDestroy(array);
  }
};

// Asks twice as the definition face is handed out: a first answer that is
// null or fails means the object is not of this kind at all.
template <typename Face>
bool query_definition(IDispatch* feature, const IID& iid, ComRef<Face>& out, bool& second_failed) {
  second_failed = false;
  Face* face = nullptr;
  if (FAILED(feature->QueryInterface(iid, reinterpret_cast<void**>(&face))) || !face) return false;
  // The first reference only proves the kind, so it is released at once.
  face->Release();
  face = nullptr;
  if (FAILED(feature->QueryInterface(iid, reinterpret_cast<void**>(&face))) || !face) {
    // The object is of this kind but would not hand out the interface a second time. Returning
    // true with second_failed tells the caller which message to give.
    second_failed = true;
    return true;
  }
  // The second reference is the one kept.
  out = ComRef<Face>::adopt(face);
  return true;
}

void publish(Runtime& runtime, uint32_t kind, std::shared_ptr<ApplicationFeatureTable> table) {
  // Installs are appended in order, and that order is the one routers run in and access rules are
  // checked in.
  std::lock_guard<std::mutex> lock(runtime.mutex);
  runtime.application_features.push_back(ApplicationFeature{kind, std::move(table)});
}

int install_auth_rules(Runtime& runtime, IOmbrisaAuthBySessionDefinition* definition, std::string& error) {
  LONG count = 0;
  // A negative count is treated as a failed enumeration.
  if (FAILED(definition->GetRuleCount(&count)) || count < 0) {
    error = "failed to enumerate auth rules";
    return -1;
  }
  auto table = std::make_shared<AuthBySessionTable>();
  table->rules.reserve(static_cast<size_t>(count));
  for (LONG i = 0; i < count; ++i) {
    OwnedBstr pattern, key, redirect;
    if (FAILED(definition->GetRule(i, &pattern.text, &key.text, &redirect.text))) {
      error = "failed to read auth rule";
      return -1;
    }
    AuthRule rule{pattern.utf8(), key.utf8(), redirect.utf8()};
    CompiledAuthRule compiled;
    // compile_auth_rule fills `error`. A failing rule returns before publish, so the rules read so
    // far are dropped along with the table.
    if (!compile_auth_rule(rule, compiled, error)) return -1;
    table->rules.push_back(std::move(compiled));
  }
  publish(runtime, kFeatureSessionAccess, std::move(table));
  return 0;
}

bool read_methods(SAFEARRAY* array, std::vector<std::string>& methods) {
  // No array means the rule lists no methods, and the vector stays empty.
  if (!array) return true;
  long lower = 0, upper = 0;
  // The bounds are inclusive: a lower bound of 0 and an upper bound of 2 read three elements.
  if (FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper))) return false;
  for (long i = lower; i <= upper; ++i) {
    if (SafeArrayGetDim(array) != 1 || !array->pvData) return false;
    std::string text;
    if (array->fFeatures & FADF_BSTR) {
      BSTR element = nullptr;
      long index = i;
      // SafeArrayGetElement hands back a copy of the BSTR, which `owned` frees.
      if (FAILED(SafeArrayGetElement(array, &index, &element))) return false;
      OwnedBstr owned{element};
      text = owned.utf8();
    } else if (array->fFeatures & FADF_VARIANT) {
      VARIANT element;
      VariantInit(&element);
      long index = i;
      if (FAILED(SafeArrayGetElement(array, &index, &element))) return false;
      _variant_t owned;
      // Attach makes `owned` clear the copied element when it leaves scope.
      owned.Attach(element);
      _variant_t as_text;
      // Each element is converted to text, so a numeric element becomes its text form. An element
      // that cannot convert fails the whole list.
      if (FAILED(VariantChangeType(&as_text, &owned, 0, VT_BSTR))) return false;
      // A null BSTR leaves this method's text empty.
      if (as_text.bstrVal) text = wide_to_utf8(std::wstring(as_text.bstrVal, SysStringLen(as_text.bstrVal)));
    } else {
      // Arrays of any other element type are refused.
      return false;
    }
    methods.push_back(std::move(text));
  }
  return true;
}

int install_router(Runtime& runtime, IOmbrisaRouterDefinition* definition, std::string& error) {
  LONG count = 0;
  if (FAILED(definition->GetRuleCount(&count)) || count < 0) {
    error = "failed to enumerate router rules";
    return -1;
  }
  auto table = std::make_shared<RouteTable>();
  table->routes.reserve(static_cast<size_t>(count));
  for (LONG i = 0; i < count; ++i) {
    OwnedBstr pattern, target;
    OwnedArray methods;
    if (FAILED(definition->GetRule(i, &pattern.text, &methods.array, &target.text))) {
      error = "failed to read router rule";
      return -1;
    }
    RouteRule rule{pattern.utf8(), {}, target.utf8()};
    if (!read_methods(methods.array, rule.methods)) {
      error = "failed to read router methods";
      return -1;
    }
    CompiledRoute compiled;
    // As with access rules, the first rule that fails to compile abandons the table before
    // anything is published.
    if (!compile_route(rule, compiled, error)) return -1;
    table->routes.push_back(std::move(compiled));
  }
  publish(runtime, kFeatureRoutes, std::move(table));
  return 0;
}

}  // namespace

int install_application_feature(Runtime& runtime, IDispatch* feature, std::string& error) {
  try {
    if (!feature) {
      error = kExpectsEither;
      return -1;
    }
    bool second_failed = false;
    ComRef<IOmbrisaAuthBySessionDefinition> auth;
    // Access rules are tried first, so an object answering both definition interfaces is installed
    // as access rules.
    if (query_definition(feature, IID_IOmbrisaAuthBySessionDefinition, auth, second_failed)) {
      if (second_failed) {
        error = kExpectsAuth;
        return -1;
      }
      return install_auth_rules(runtime, auth.get(), error);
    }
    ComRef<IOmbrisaRouterDefinition> router;
    // The object answers neither interface, so the message names both kinds.
    if (!query_definition(feature, IID_IOmbrisaRouterDefinition, router, second_failed)) {
      error = kExpectsEither;
      return -1;
    }
    if (second_failed) {
      error = kExpectsRouter;
      return -1;
    }
    return install_router(runtime, router.get(), error);
  } catch (const std::bad_alloc&) {
    error = "out of memory";
    return -1;
  }
}

namespace {

// What one pass works on, kept per thread so that a pass allocates nothing
// once the buffers have grown (the matching route's captures aside).
struct PassScratch {
  std::vector<ApplicationFeature> features;
  std::string app_root;
  std::string executed_normalised;
  std::string current;
  std::string script;
  std::string executed;
  std::string method;
  std::vector<std::string_view> segments;
  std::vector<std::string> visited_paths;  // every path access rules are checked against
  // How many entries of visited_paths are in use this pass. Entries past it keep their buffers for
  // reuse.
  size_t visited = 0;
  QueryCollectionData captures;
  QueryCollectionData parameters;
};

// One scratch per thread, so passes on different threads never touch the same buffers.
thread_local PassScratch t_scratch;

void add_visited(PassScratch& s, std::string_view path) {
  // Empty paths are skipped and each path is kept once. Example: with "/a" and "/b" visited,
  // adding "/a" changes nothing, while adding "/c" fills a third slot, reusing it when it exists
  // or appending one.
  if (path.empty()) return;
  for (size_t i = 0; i < s.visited; ++i)
    if (s.visited_paths[i] == path) return;
  if (s.visited == s.visited_paths.size()) s.visited_paths.emplace_back();
  s.visited_paths[s.visited++].assign(path);
}

void write_parameters(QueryCollectionData& from, QueryCollectionData* to) {
  if (!to) return;
  // When nothing was captured, the output is emptied. Otherwise the swap hands the data over
  // without copying, and the output's old contents land in the scratch, which the next pass
  // clears.
  if (from.keys.empty()) {
    to->keys.clear();
    to->values.clear();
  } else {
    std::swap(*to, from);
  }
}

// Routers in installation order, each on the path the one before left.
void run_routers(PassScratch& s) {
  for (const ApplicationFeature& feature : s.features) {
    // A table whose kind says routes but that is not a RouteTable is skipped, like any other kind.
    const auto* table = feature.kind == kFeatureRoutes ? dynamic_cast<const RouteTable*>(feature.table.get())
                                                       : nullptr;
    if (!table) continue;
    // The path is split again for each table, since an earlier router may have rewritten
    // s.current.
    s.segments.clear();
    split_route_path_views(s.current, s.segments);
    for (const CompiledRoute& route : table->routes) {
      // The first matching route of a table wins. The break ends this table whether or not the
      // match rewrote anything.
      if (!match_route_prepared(route, s.current, s.segments, s.method, s.captures)) continue;
      if (!s.app_root.empty()) {
        // The target, less its first character, is resolved against the application root. With no
        // root, or an empty result, the match changes nothing.
        std::string joined = resolve_relative_path(s.app_root, route.target.substr(1));
        if (!joined.empty()) {
          s.executed = std::move(joined);
          s.current = route.target;
          s.script = s.current;
          // The matched route's captures become the parameters, and the old parameters' buffers
          // are left in captures for reuse.
          std::swap(s.parameters, s.captures);
          // The rewritten path joins those the access rules will check.
          add_visited(s, s.current);
        }
      }
      break;
    }
  }
}

// The first access rule, in installation order, that redirects any of the
// visited paths.
const CompiledAuthRule* first_redirecting_rule(PassScratch& s, const std::string& session_id, Runtime& runtime) {
  for (const ApplicationFeature& feature : s.features) {
    const auto* table = feature.kind == kFeatureSessionAccess
                            ? dynamic_cast<const AuthBySessionTable*>(feature.table.get())
                            : nullptr;
    if (!table) continue;
    for (const CompiledAuthRule& rule : table->rules)
      for (size_t i = 0; i < s.visited; ++i)
        if (check_auth_rule(rule, s.visited_paths[i], session_id, runtime)) return &rule;
  }
  return nullptr;
}

}  // namespace

RouterPass run_registered_routers(Runtime& runtime, const std::string& page_path, Ombrisa_Context* context,
                                  const std::string& session_id, std::string& target_path, std::string& script_path,
                                  std::string& redirect_target, QueryCollectionData* route_parameters) {
  if (!context || !context->request_path) return RouterPass::Failed;
  PassScratch& s = t_scratch;
  {
    std::lock_guard<std::mutex> lock(runtime.mutex);
    // With nothing installed, the outputs stay as the caller set them.
    if (runtime.application_features.empty()) return RouterPass::Continue;
    // The shared_ptr copies keep each table alive for the whole pass, which runs without the lock.
    s.features.assign(runtime.application_features.begin(), runtime.application_features.end());
    s.app_root = runtime.app_root;
  }
  // The tables are let go when the pass ends, not when the thread's next pass begins.
  struct DropTables {
    std::vector<ApplicationFeature>& features;
    // Clearing drops those references when this pass ends.
    ~DropTables() { features.clear(); }
  } drop{s.features};

  std::string_view request_path(context->request_path);
  // The query string is cut off before normalising: "/shop/item?id=3" is matched as the normalised
  // form of "/shop/item".
  normalize_route_path_into(request_path.substr(0, request_path.find('?')), s.current);
  // A non-empty executed path names the script. Otherwise the script path is derived from the
  // context.
  if (context->executed_path && *context->executed_path)
    s.script.assign(context->executed_path);
  else
    s.script = script_path_of_context(context);
  // Leftovers from the last pass, including the output's old parameters swapped in then, are
  // cleared before anything is matched.
  s.parameters.keys.clear();
  s.parameters.values.clear();
  // A path that normalises to empty skips routers and rules entirely. Only script_path and empty
  // parameters are written.
  if (s.current.empty()) {
    script_path = s.script;
    write_parameters(s.parameters, route_parameters);
    return RouterPass::Continue;
  }

  s.visited = 0;
  add_visited(s, s.current);
  // The executed path, normalised, is also checked by the access rules, so a rule on that page
  // applies whatever URL reached it.
  if (context->executed_path) {
    normalize_route_path_into(context->executed_path, s.executed_normalised);
    add_visited(s, s.executed_normalised);
  }
  // Until a router rewrites it, the target stays the page path.
  s.executed = page_path;
  s.method.assign(context->method ? context->method : "");
  // route_method_key turns the method into the form routes are matched on.
  s.method = route_method_key(s.method);
  run_routers(s);

  if (const CompiledAuthRule* rule = first_redirecting_rule(s, session_id, runtime)) {
    redirect_target = rule->redirect;
    // On a redirect, target_path, script_path and the parameters are left as the caller set them.
    return RouterPass::Redirect;
  }
  target_path = s.executed;
  script_path = s.script;
  write_parameters(s.parameters, route_parameters);
  return RouterPass::Continue;
}

}  // namespace ombrisa
