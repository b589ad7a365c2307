#include "objects/application_features.h"

#include <memory>
#include <vector>

#include "kel/feature_interfaces.h"
#include "objects/auth_rules.h"
#include "objects/route_patterns.h"
#include "runtime/com_ref.h"
#include "runtime/text_helpers.h"
#include "runtime/virtual_paths.h"

namespace ombrisa {

namespace {

constexpr const char* kExpectsEither =
    "Application.Use expects Server.CreateObject(\".Router\") or Server.CreateObject(\".AuthBySession\")";
constexpr const char* kExpectsAuth = "Application.Use expects Server.CreateObject(\".AuthBySession\")";
constexpr const char* kExpectsRouter = "Application.Use expects Server.CreateObject(\".Router\")";

// A BSTR the installer received and must free.
struct OwnedBstr {
    BSTR text = nullptr;
    ~OwnedBstr() { SysFreeString(text); }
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
    face->Release();
    face = nullptr;
    if (FAILED(feature->QueryInterface(iid, reinterpret_cast<void**>(&face))) || !face) {
        second_failed = true;
        return true;
    }
    out = ComRef<Face>::adopt(face);
    return true;
}

void publish(Runtime& runtime, uint32_t kind, std::shared_ptr<ApplicationFeatureTable> table) {
    std::lock_guard<std::mutex> lock(runtime.mutex);
    runtime.application_features.push_back(ApplicationFeature{kind, std::move(table)});
}

int install_auth_rules(Runtime& runtime, IOmbrisaAuthBySessionDefinition* definition, std::string& error) {
    LONG count = 0;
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
        if (!compile_auth_rule(rule, compiled, error)) return -1;
        table->rules.push_back(std::move(compiled));
    }
    publish(runtime, kFeatureSessionAccess, std::move(table));
    return 0;
}

bool read_methods(SAFEARRAY* array, std::vector<std::string>& methods) {
    if (!array) return true;
    long lower = 0, upper = 0;
    if (FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper))) return false;
    for (long i = lower; i <= upper; ++i) {
        if (SafeArrayGetDim(array) != 1 || !array->pvData) return false;
        std::string text;
        if (array->fFeatures & FADF_BSTR) {
            BSTR element = nullptr;
            long index = i;
            if (FAILED(SafeArrayGetElement(array, &index, &element))) return false;
            OwnedBstr owned{element};
            text = owned.utf8();
        } else if (array->fFeatures & FADF_VARIANT) {
            VARIANT element;
            VariantInit(&element);
            long index = i;
            if (FAILED(SafeArrayGetElement(array, &index, &element))) return false;
            _variant_t owned;
            owned.Attach(element);
            _variant_t as_text;
            if (FAILED(VariantChangeType(&as_text, &owned, 0, VT_BSTR))) return false;
            if (as_text.bstrVal) text = wide_to_utf8(std::wstring(as_text.bstrVal, SysStringLen(as_text.bstrVal)));
        } else {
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
        if (query_definition(feature, IID_IOmbrisaAuthBySessionDefinition, auth, second_failed)) {
            if (second_failed) {
                error = kExpectsAuth;
                return -1;
            }
            return install_auth_rules(runtime, auth.get(), error);
        }
        ComRef<IOmbrisaRouterDefinition> router;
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
// once the buffers have grown.
struct PassScratch {
    std::vector<ApplicationFeature> features;
    std::string app_root;
    std::string request_path;
    std::string query;
    std::string method;
    std::vector<std::string_view> segments;
    std::vector<std::string> visited_paths;  // every path access rules are checked against
    QueryCollectionData captures;
};

thread_local PassScratch t_scratch;

void add_visited(std::vector<std::string>& paths, size_t& used, const std::string& path) {
    if (path.empty()) return;
    for (size_t i = 0; i < used; ++i)
        if (paths[i] == path) return;
    if (used == paths.size()) paths.emplace_back();
    paths[used++] = path;
}

}  // namespace

int run_registered_routers(Runtime& runtime, const std::string& page_path, Ombrisa_Context* context,
                           const std::string& session_id, std::string& target_path, std::string& script_path,
                           std::string& redirect_target, QueryCollectionData* route_parameters) {
    if (!context || !context->request_path) return -1;
    PassScratch& s = t_scratch;
    s.features.clear();
    {
        std::lock_guard<std::mutex> lock(runtime.mutex);
        if (runtime.application_features.empty()) return 0;
        s.features.assign(runtime.application_features.begin(), runtime.application_features.end());
        s.app_root = runtime.app_root;
    }
    struct DropTables {
        std::vector<ApplicationFeature>& features;
        ~DropTables() { features.clear(); }
    } drop{s.features};

    split_url_query(context->request_path, s.request_path, s.query);
    std::string current = normalize_route_path(s.request_path);
    std::string script = script_path_of_context(context);
    QueryCollectionData parameters;
    if (current.empty()) {
        script_path = std::move(script);
        if (route_parameters) *route_parameters = std::move(parameters);
        return 0;
    }

    size_t visited = 0;
    add_visited(s.visited_paths, visited, current);
    if (context->executed_path) add_visited(s.visited_paths, visited, normalize_route_path(context->executed_path));

    std::string executed = page_path;
    s.method = route_method_key(context->method ? context->method : "");
    bool has_access_rules = false;
    for (const ApplicationFeature& feature : s.features) {
        if (feature.kind == kFeatureSessionAccess) has_access_rules = true;
        const auto* table = feature.kind == kFeatureRoutes ? dynamic_cast<const RouteTable*>(feature.table.get()) : nullptr;
        if (!table) continue;
        s.segments.clear();
        split_route_path_views(current, s.segments);
        for (const CompiledRoute& route : table->routes) {
            if (!match_route_prepared(route, current, s.segments, s.method, s.captures)) continue;
            if (!s.app_root.empty()) {
                std::string joined = resolve_relative_path(s.app_root, route.target.substr(1));
                if (!joined.empty()) {
                    executed = std::move(joined);
                    current = route.target;
                    script = current;
                    std::swap(parameters, s.captures);
                    add_visited(s.visited_paths, visited, current);
                }
            }
            break;
        }
    }

    if (has_access_rules) {
        for (const ApplicationFeature& feature : s.features) {
            const auto* table = feature.kind == kFeatureSessionAccess
                                    ? dynamic_cast<const AuthBySessionTable*>(feature.table.get())
                                    : nullptr;
            if (!table) continue;
            for (const CompiledAuthRule& rule : table->rules) {
                for (size_t i = 0; i < visited; ++i) {
                    if (check_auth_rule(rule, s.visited_paths[i], session_id, runtime)) {
                        redirect_target = rule.redirect;
                        return 1;
                    }
                }
            }
        }
    }

    target_path = std::move(executed);
    script_path = std::move(script);
    if (route_parameters) *route_parameters = std::move(parameters);
    return 0;
}

}  // namespace ombrisa
