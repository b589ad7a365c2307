#include "objects/server_variables.h"

#include <gtest/gtest.h>

#include "dispatch_test_support.h"

namespace ombrisa {
namespace {

using test::Args;
using test::call;
using test::kRead;
using test::Owned;

TEST(ServerVariables, NamesAndValues) {
  Owned<ServerVariablesDispatch> vars{new ServerVariablesDispatch(
      "POST", "/app/page.asp?x=1", nullptr, "x=1", "a=1", "text/plain", "10.0.0.7", "example.test", "agent/1", 0)};
  vars->set_body_length(5);
  struct Row {
    const wchar_t* name;
    const char* value;
  } rows[] = {
      {L"REQUEST_METHOD", "POST"},
      {L"  remote_addr\t", "10.0.0.7"},
      {L"URL", "/app/page.asp"},
      {L"path_info", "/app/page.asp"},
      {L"SCRIPT_NAME", "/app/page.asp"},
      {L"OMBRISA_EXECUTED_PATH", "/app/page.asp"},
      {L"QUERY_STRING", "x=1"},
      {L"HTTP_HOST", "example.test"},
      {L"HTTP_USER_AGENT", "agent/1"},
      {L"HTTP_COOKIE", "a=1"},
      {L"CONTENT_TYPE", "text/plain"},
      {L"HTTP_CONTENT_TYPE", "text/plain"},
      {L"CONTENT_LENGTH", "5"},
      {L"HTTPS", "OFF"},
      {L"SERVER_NAME", ""},
      {L"ALL_HTTP", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(wide_to_utf8(row.name));
    Args args{_variant_t(row.name)};
    test::Outcome got = call(vars.get(), 0, kRead, args);
    EXPECT_EQ(got.hr, S_OK);
    EXPECT_EQ(got.value.vt, VT_BSTR);
    EXPECT_EQ(got.text(), row.value);
  }
  vars->set_body_length(0);
  Args length{_variant_t(L"CONTENT_LENGTH")};
  EXPECT_EQ(call(vars.get(), 0, kRead, length).text(), "0");
}

TEST(ServerVariables, PathWithoutQueryAndHttpsOn) {
  Owned<ServerVariablesDispatch> vars{
      new ServerVariablesDispatch("GET", "/x/y.asp/extra", "/x/y.asp", "", "", "", "", "", "", 1)};
  Args url{_variant_t(L"URL")}, https{_variant_t(L"HTTPS")}, script{_variant_t(L"SCRIPT_NAME")};
  EXPECT_EQ(call(vars.get(), 0, kRead, url).text(), "/x/y.asp/extra");
  EXPECT_EQ(call(vars.get(), 0, kRead, https).text(), "ON");
  EXPECT_EQ(call(vars.get(), 0, kRead, script).text(), "/x/y.asp");
}

// One object serves request after request: SCRIPT_NAME is each one's, read
// once or many times, by any spelling of the name.
TEST(ServerVariables, ScriptNameFollowsEachAssign) {
  Owned<ServerVariablesDispatch> vars{
      new ServerVariablesDispatch("GET", "/first.asp", nullptr, "", "", "", "", "", "", 0)};
  struct Row {
    const char* name;
    const char* path;
    const char* script_name;
  } rows[] = {
      {"first request", "/first.asp", "/first.asp"},
      {"a path with a query", "/dir/second.asp?x=1", "/dir/second.asp"},
      {"a path with extra parts", "/x/y.asp/extra", "/x/y.asp"},
      {"back to the first", "/first.asp", "/first.asp"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    vars->assign("GET", row.path, nullptr, "", "", "", "", "", "", 0);
    for (const wchar_t* spelling : {L"SCRIPT_NAME", L" script_name ", L"SCRIPT_NAME"}) {
      Args name{_variant_t(spelling)};
      EXPECT_EQ(call(vars.get(), 0, kRead, name).text(), row.script_name);
    }
  }
}

TEST(ServerVariables, ArgumentAndMemberErrors) {
  Owned<ServerVariablesDispatch> vars{new ServerVariablesDispatch(nullptr, nullptr, nullptr, nullptr, nullptr,
                                                                  nullptr, nullptr, nullptr, nullptr, 0)};
  EXPECT_EQ(call(vars.get(), 0, kRead).hr, DISP_E_BADPARAMCOUNT);
  Args name{_variant_t(L"URL")};
  EXPECT_EQ(call(vars.get(), 1, kRead, name).hr, DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(call(vars.get(), 0, DISPATCH_PROPERTYPUT, name).hr, DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(test::id_of(vars.get(), L"ITEM"), 0);
  DISPID id = 5;
  EXPECT_EQ(test::id_of(vars.get(), L"Count", &id), DISP_E_UNKNOWNNAME);
}

TEST(ProbeServerVariable, CopiesTheValueWhenItFits) {
  char buffer[32];
  size_t length = 0;
  EXPECT_EQ(probe_server_variable("/a/b.asp?q=1", nullptr, "url", buffer, sizeof buffer, &length), 0);
  EXPECT_STREQ(buffer, "/a/b.asp");
  EXPECT_EQ(length, 8u);
  EXPECT_EQ(probe_server_variable("/a/b.asp", "/c.asp", "OMBRISA_EXECUTED_PATH", buffer, sizeof buffer, nullptr), 0);
  EXPECT_STREQ(buffer, "/c.asp");
  EXPECT_EQ(probe_server_variable("/a/b.asp", nullptr, "REQUEST_METHOD", buffer, 3, &length), -1);  // "GET" + NUL
  EXPECT_EQ(probe_server_variable("/a/b.asp", nullptr, "REQUEST_METHOD", buffer, 4, &length), 0);
  EXPECT_EQ(probe_server_variable(nullptr, nullptr, "URL", buffer, sizeof buffer, &length), -1);
  EXPECT_EQ(probe_server_variable("/", nullptr, nullptr, buffer, sizeof buffer, &length), -1);
  EXPECT_EQ(probe_server_variable("/", nullptr, "URL", nullptr, sizeof buffer, &length), -1);
  EXPECT_EQ(probe_server_variable("/", nullptr, "URL", buffer, 0, &length), -1);
}

}  // namespace
}  // namespace ombrisa
