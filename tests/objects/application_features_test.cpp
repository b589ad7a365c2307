// Application.Use's installer and the per-request router pass, with real
// builder objects and a runtime holding real sessions.
#include "objects/application_features.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "objects/feature_builders.h"
#include "runtime/runtime.h"

namespace ombrisa {
namespace {

// A BSTR for one typed call.
struct b {
  // Each char is widened to one wchar_t, which covers the ASCII patterns these tests pass.
  explicit b(const char* text)
      : p(SysAllocString(std::wstring(text, text + std::char_traits<char>::length(text)).c_str())) {}
  // A temporary b lives to the end of the full expression, so its BSTR outlasts the builder call
  // it is passed to.
  ~b() { SysFreeString(p); }
  operator BSTR() const { return p; }
  BSTR p;
};

class Features : public testing::Test {
protected:
  // app_root is the directory a routed target is joined to, as "/user.asp" becomes
  // "/srv/app/user.asp".
  Features() { runtime.app_root = "/srv/app"; }

  void add_route(RouterDispatch* router, const char* method, const char* pattern, const char* target) {
    IOmbrisaRouterBuilder* self = nullptr;
    // Methods other than GET and POST, such as "ANY" here, go through Item.
    HRESULT hr = std::string(method) == "GET"    ? router->GET(b(pattern), b(target), &self)
                 : std::string(method) == "POST" ? router->POST(b(pattern), b(target), &self)
                                                 : router->Item(b(pattern), b(target), &self);
    ASSERT_EQ(hr, S_OK);
    // Each builder call hands back the builder with a reference the caller releases.
    self->Release();
  }
  void add_rule(AuthBySessionDispatch* rules, const char* pattern, const char* key, const char* redirect_to) {
    IOmbrisaAuthBySessionBuilder* self = nullptr;
    ASSERT_EQ(rules->Item(b(pattern), b(key), b(redirect_to), &self), S_OK);
    self->Release();
  }
  // error is cleared first, so a message left by an earlier install cannot pass for this one.
  int install(IDispatch* feature) {
    error.clear();
    return install_application_feature(runtime, feature, error);
  }
  // One pass as the pipeline runs it; the outputs start as the pipeline sets them.
  RouterPass pass(const char* method, const char* path, const char* session = "", const char* executed = nullptr) {
    // The context is zeroed, so executed_path stays null unless a test passes one.
    Ombrisa_Context context{};
    context.method = method;
    context.request_path = path;
    context.executed_path = executed;
    // The outputs start as the pipeline would set them, so each check shows only what the pass
    // changed.
    executed_out = "/srv/app/page.asp";
    script_out = "<script>";
    redirect.clear();
    params = QueryCollectionData();
    return run_registered_routers(runtime, "/srv/app/page.asp", &context, session, executed_out, script_out,
                                  redirect, &params);
  }
  std::string param_text() {
    std::string out;
    // Only each key's first value is shown, in key order.
    for (const std::string& k : params.keys) out += k + "=" + params.values[k].at(0) + ";";
    return out;
  }
  // A session is made by storing an unrelated value "other" with a 20-minute timeout, the one the
  // 21-minute case in AccessRules goes past.
  void new_session(const char* id) { runtime.set_session_value(id, "other", "1", 20, 0); }

  Runtime runtime;
  std::string error, executed_out, script_out, redirect;
  QueryCollectionData params;
};

TEST_F(Features, InstallerMessagesAndNothingInstalledOnFailure) {
  struct Row {
    const char* name;
    const char* pattern;
    const char* second_pattern;  // a second rule: with it the first must not be installed
    const char* error;
  };
  const Row router_rows[] = {
      {"bad route", "/u/{1}", nullptr, "route parameter name is invalid"},
      {"bad second route", "/ok", "", "route pattern cannot be empty"},
  };
  for (const Row& row : router_rows) {
    SCOPED_TRACE(row.name);
    RouterDispatch* router = new RouterDispatch;
    add_route(router, "GET", row.pattern, "/t.asp");
    // The second route fails after a valid first one, and install must still add neither.
    if (row.second_pattern) add_route(router, "GET", row.second_pattern, "/t.asp");
    EXPECT_EQ(install(static_cast<IOmbrisaRouterBuilder*>(router)), -1);
    EXPECT_EQ(error, row.error);
    router->Release();
  }
  const Row auth_rows[] = {
      {"no key", "/a", nullptr, "auth session key cannot be empty"},
      {"bad wildcard in second rule", "/a", "/b*", "auth wildcard is only supported as trailing /*"},
  };
  for (const Row& row : auth_rows) {
    SCOPED_TRACE(row.name);
    AuthBySessionDispatch* rules = new AuthBySessionDispatch;
    // Without a second rule the key is a single space, which is empty once trimmed and so refused.
    add_rule(rules, row.pattern, row.second_pattern ? "user" : " ", "/login.asp");
    if (row.second_pattern) add_rule(rules, row.second_pattern, "user", "/login.asp");
    EXPECT_EQ(install(static_cast<IOmbrisaAuthBySessionBuilder*>(rules)), -1);
    EXPECT_EQ(error, row.error);
    rules->Release();
  }
  // A null feature is refused with a message naming the two builders Use takes.
  EXPECT_EQ(install(nullptr), -1);
  EXPECT_EQ(error,
            "Application.Use expects Server.CreateObject(\".Router\") or Server.CreateObject(\".AuthBySession\")");
  // None of the failed installs added a feature.
  EXPECT_TRUE(runtime.application_features.empty());
}

TEST_F(Features, EmptyBuildersInstallEmptyTables) {
  RouterDispatch* router = new RouterDispatch;
  AuthBySessionDispatch* rules = new AuthBySessionDispatch;
  EXPECT_EQ(install(static_cast<IOmbrisaRouterBuilder*>(router)), 0);
  EXPECT_EQ(install(static_cast<IOmbrisaAuthBySessionBuilder*>(rules)), 0);
  ASSERT_EQ(runtime.application_features.size(), 2u);
  // Features keep install order, and a builder with no rules still installs a table with none.
  EXPECT_EQ(runtime.application_features[0].kind, kFeatureRoutes);
  EXPECT_EQ(runtime.application_features[1].kind, kFeatureSessionAccess);
  EXPECT_EQ(runtime.application_features[0].table->rule_count(), 0u);
  router->Release();
  rules->Release();
}

TEST_F(Features, NoFeaturesLeaveTheRequestAlone) {
  EXPECT_EQ(pass("GET", "/users/7"), RouterPass::Continue);
  EXPECT_EQ(executed_out, "/srv/app/page.asp");
  EXPECT_EQ(script_out, "<script>");
  EXPECT_TRUE(params.keys.empty());
  Ombrisa_Context none{};
  // A context with no method or path fails the pass.
  EXPECT_EQ(run_registered_routers(runtime, "p", &none, "", executed_out, script_out, redirect, &params),
            RouterPass::Failed);
}

TEST_F(Features, RouterRewritesMatchingRequests) {
  RouterDispatch* router = new RouterDispatch;
  add_route(router, "GET", "/users/{id}", "/user.asp");
  ASSERT_EQ(install(static_cast<IOmbrisaRouterBuilder*>(router)), 0);
  // Releasing the builder leaves the installed routes in place.
  router->Release();  // the table is a copy

  struct Row {
    const char* name;
    const char* method;
    const char* path;
    const char* executed;
    const char* script;
    const char* params;
  };
  // "/users/7?x=1" matches without its query and captures id as 7; a different method or path
  // leaves every output as it started.
  const Row rows[] = {
      {"routed", "GET", "/users/7?x=1", "/srv/app/user.asp", "/user.asp", "id=7;"},
      {"other method", "POST", "/users/7", "/srv/app/page.asp", "/users/7", ""},
      {"other path", "GET", "/users", "/srv/app/page.asp", "/users", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(pass(row.method, row.path), RouterPass::Continue);
    EXPECT_EQ(executed_out, row.executed);
    EXPECT_EQ(script_out, row.script);
    EXPECT_EQ(param_text(), row.params);
  }
}

TEST_F(Features, ChainedRoutersSeeTheRewrittenPath) {
  RouterDispatch* first = new RouterDispatch;
  add_route(first, "ANY", "/old/{id}", "/new/page.asp");
  RouterDispatch* second = new RouterDispatch;
  add_route(second, "ANY", "/new/{name}.asp", "/final.asp");
  ASSERT_EQ(install(static_cast<IOmbrisaRouterBuilder*>(first)), 0);
  ASSERT_EQ(install(static_cast<IOmbrisaRouterBuilder*>(second)), 0);
  first->Release();
  second->Release();
  // The first router turns /old/5 into /new/page.asp, and the second matches that with name =
  // page; only the last router's params remain.
  EXPECT_EQ(pass("GET", "/old/5"), RouterPass::Continue);
  EXPECT_EQ(executed_out, "/srv/app/final.asp");
  EXPECT_EQ(script_out, "/final.asp");
  EXPECT_EQ(param_text(), "name=page;");
}

TEST_F(Features, AccessRules) {
  AuthBySessionDispatch* rules = new AuthBySessionDispatch;
  // The key " user " is trimmed, as the session lookups under "user" show.
  add_rule(rules, "/admin/*", " user ", "/admin/login.asp");
  add_rule(rules, "/exact", "user", "/second.asp");
  ASSERT_EQ(install(static_cast<IOmbrisaAuthBySessionBuilder*>(rules)), 0);
  rules->Release();

  new_session("S-NOKEY");
  new_session("S-EMPTY");
  runtime.set_session_value("S-EMPTY", "user", "", 20, 0);
  new_session("S-TEXT");
  runtime.set_session_value("S-TEXT", "user", "bob", 20, 0);
  new_session("S-OBJECT");
  RouterDispatch* object = new RouterDispatch;
  runtime.set_session_object("S-OBJECT", "user", static_cast<IOmbrisaRouterBuilder*>(object), 20, 0);
  object->Release();
  new_session("S-OLD");
  runtime.set_session_value("S-OLD", "user", "bob", 20, 0);
  // last_access is pushed back 21 minutes, past the 20-minute timeout the session was made with.
  runtime.sessions["S-OLD"].last_access -= std::chrono::minutes(21);
  new_session("S-STALE");
  runtime.set_session_value("S-STALE", "user", "bob", 20, 0);
  // A generation other than the application's makes this session count as missing.
  runtime.sessions["S-STALE"].generation = runtime.application_generation + 1;

  struct Row {
    const char* name;
    const char* path;
    const char* session;
    RouterPass result;
    const char* redirect;
  };
  // The prefix rule matches in any case, the redirect target itself passes without a session, and
  // "/exact/" does not match the exact rule.
  const Row rows[] = {
      {"no session", "/admin/x.asp", "", RouterPass::Redirect, "/admin/login.asp"},
      {"unknown session", "/admin/x.asp", "NOPE", RouterPass::Redirect, "/admin/login.asp"},
      {"key missing", "/ADMIN/x.asp", "S-NOKEY", RouterPass::Redirect, "/admin/login.asp"},
      {"empty text", "/admin/x.asp", "S-EMPTY", RouterPass::Redirect, "/admin/login.asp"},
      {"text value", "/admin/x.asp", "S-TEXT", RouterPass::Continue, ""},
      {"object value", "/admin/x.asp", "S-OBJECT", RouterPass::Continue, ""},
      {"expired session", "/admin/x.asp", "S-OLD", RouterPass::Redirect, "/admin/login.asp"},
      {"session of an earlier application", "/admin/x.asp", "S-STALE", RouterPass::Redirect, "/admin/login.asp"},
      {"redirect target itself", "/Admin/Login.asp", "", RouterPass::Continue, ""},
      {"outside the prefix", "/public/x.asp", "", RouterPass::Continue, ""},
      {"exact rule in other case", "/EXACT", "", RouterPass::Redirect, "/second.asp"},
      {"exact rule with trailing slash", "/exact/", "", RouterPass::Continue, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(pass("GET", row.path, row.session), row.result);
    EXPECT_EQ(redirect, row.redirect);
    // A redirect leaves the executed path as it was.
    if (row.result == RouterPass::Redirect) {
      EXPECT_EQ(executed_out, "/srv/app/page.asp");
    }
  }
}

TEST_F(Features, AccessRulesSeeEveryPathOfThePassInInstallationOrder) {
  AuthBySessionDispatch* guard = new AuthBySessionDispatch;
  add_rule(guard, "/secret/*", "user", "/login.asp");
  AuthBySessionDispatch* second = new AuthBySessionDispatch;
  add_rule(second, "*", "user", "/other-login.asp");
  RouterDispatch* router = new RouterDispatch;
  add_route(router, "ANY", "/open/{id}", "/secret/page.asp");
  // The guard comes first and still sees the path the later router produced.
  ASSERT_EQ(install(static_cast<IOmbrisaAuthBySessionBuilder*>(guard)), 0);
  ASSERT_EQ(install(static_cast<IOmbrisaRouterBuilder*>(router)), 0);
  // The guard runs before the router yet still sees /secret/page.asp, and on a redirect the
  // rewrite and its params are dropped.
  EXPECT_EQ(pass("GET", "/open/3"), RouterPass::Redirect);
  EXPECT_EQ(redirect, "/login.asp");
  EXPECT_TRUE(params.keys.empty());
  EXPECT_EQ(executed_out, "/srv/app/page.asp");

  // The executed path (a default document) is checked as well.
  EXPECT_EQ(pass("GET", "/secret/", "", "/secret/default.asp"), RouterPass::Redirect);
  // With executed_path set to a default document, that path is checked too, so "/secret/" is
  // guarded.
  EXPECT_EQ(redirect, "/login.asp");

  // Both rule sets redirect; the one installed first wins.
  ASSERT_EQ(install(static_cast<IOmbrisaAuthBySessionBuilder*>(second)), 0);
  // "*" matches every path; /secret/x.asp matches both rule sets and gets the guard's redirect, as
  // it was installed first.
  EXPECT_EQ(pass("GET", "/secret/x.asp"), RouterPass::Redirect);
  EXPECT_EQ(redirect, "/login.asp");
  EXPECT_EQ(pass("GET", "/elsewhere.asp"), RouterPass::Redirect);
  EXPECT_EQ(redirect, "/other-login.asp");
  guard->Release();
  second->Release();
  router->Release();
}

}  // namespace
}  // namespace ombrisa
