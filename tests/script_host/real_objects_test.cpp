// Pages on the real engine with the real intrinsic objects, bound through the
// binder halv installs: every object answers its own members, and a pooled
// engine's second run sees the second request, not the first.
#include <gtest/gtest.h>

#include <map>

#include "host_fixture.h"
#include "objects/application_dispatch.h"
#include "objects/session_dispatch.h"
#include "pages/object_binder.h"

namespace script_host_test {
namespace {

class RealObjects : public HostFixture {
protected:
    RealObjects() {
        release_dispatch_bundle(thread_dispatch_bundle());
        host = std::make_unique<ActiveScriptHost>(object_binder());
        session->Release();
        application->Release();
        SessionObjectCallbacks callbacks;
        callbacks.session_id = "S42";
        callbacks.contents_get = [this](const std::string& key) {
            auto it = contents.find(key);
            return it == contents.end() ? std::string() : it->second;
        };
        callbacks.contents_set = [this](const std::string& key, const std::string& value) { contents[key] = value; };
        callbacks.code_page_get = [] { return 65001u; };
        session = new SessionDispatch(std::move(callbacks));
        application = new ApplicationDispatch(app_state, {});
    }

    std::map<std::string, std::string> contents;
};

struct ObjectCase {
    const char* name;
    const char* page;
    const char* query;
    const char* body;
    uint16_t status = 200;
    const char* header = nullptr;  // a line the header block must hold
};

void PrintTo(const ObjectCase& c, std::ostream* os) { *os << c.name; }

class RealObjectPages : public RealObjects, public ::testing::WithParamInterface<ObjectCase> {};

TEST_P(RealObjectPages, AnswerTheirMembers) {
    const ObjectCase& c = GetParam();
    CompiledPage page = compile("dir/p.asp", std::string("<%@ Language=VBScript %>") + c.page);
    RunOptions options;
    options.query = c.query;
    Outcome out = run(page, options);
    ASSERT_EQ(out.result, 0) << out.error;
    EXPECT_EQ(out.body, c.body);
    EXPECT_EQ(out.status, c.status);
    if (c.header) {
        EXPECT_NE(out.headers.find(c.header), std::string::npos) << out.headers;
    }
}

const ObjectCase kObjectCases[] = {
    {"RequestQueryString", "<%= Request.QueryString(\"q\") %>|<%= Request(\"q\") %>", "q=a%20b", "a b|a b"},
    {"RequestServerVariables", "<%= Request.ServerVariables(\"REQUEST_METHOD\") %>", "", "GET"},
    {"ServerHtmlEncode", "<%= Server.HTMLEncode(\"<b>&\") %>", "", "&lt;b&gt;&amp;"},
    {"ServerMapPathOfTheFolder", "<%= Right(Server.MapPath(\".\"), 4) %>", "", "/dir"},
    {"SessionValuesAndId", "<% Session(\"k\") = \"v\" %><%= Session(\"k\") %>|<%= Session.SessionID %>", "",
     "v|S42"},
    {"ApplicationValues", "<% Application(\"n\") = 5 %><%= Application(\"n\") + 1 %>", "", "6"},
    {"ResponseStatusAndHeader", "<% Response.Status = \"201 Created\" : Response.AddHeader \"X-A\", \"1\" %>ok", "",
     "ok", 201, "X-A: 1"},
    {"ResponseEndStops", "a<% Response.End %>b", "", "a"},
    {"ResponseCookie", "<% Response.Cookies(\"c\") = \"v\" %>ok", "", "ok", 200, "Set-Cookie: c=v"},
};

INSTANTIATE_TEST_SUITE_P(Pages, RealObjectPages, ::testing::ValuesIn(kObjectCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The engine and its objects are kept for the thread's next run of the page;
// the kept Request, Response and Server must follow the new request.
TEST_F(RealObjects, PooledRunSeesItsOwnRequest) {
    CompiledPage page = compile(
        "q.asp", "<%@ Language=VBScript %><%= Request.QueryString(\"q\") %>:<%= Server.URLEncode(\"a b\") %>");
    RunOptions first;
    first.query = "q=one";
    Outcome a = run(page, first);
    RunOptions second;
    second.query = "q=two";
    second.status = 404;
    Outcome b = run(page, second);
    ASSERT_EQ(a.result, 0) << a.error;
    ASSERT_EQ(b.result, 0) << b.error;
    EXPECT_EQ(a.body, "one:a+b");
    EXPECT_EQ(b.body, "two:a+b");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(b.status, 404);
}

// Session.CodePage changes the running response's code page.
TEST_F(RealObjects, SessionCodePageReachesTheResponse) {
    CompiledPage page = compile("c.asp", "<%@ Language=VBScript %><% Session.CodePage = 1252 %><%= Response.CodePage %>");
    Outcome out = run(page);
    ASSERT_EQ(out.result, 0) << out.error;
    EXPECT_EQ(out.body, "1252");
}

}  // namespace
}  // namespace script_host_test
