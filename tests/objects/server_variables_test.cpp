/*
 * Checks ServerVariablesDispatch, the object that answers server-variable names for a request,
 * through the shared dispatch test helpers. Each test builds the object from request fields
 * (method, path, executed path, query, cookie, content type, remote address, host, user agent and
 * a final integer). It then reads names through DISPID 0 and compares the text that comes back.
 * HeadFixture also fills the fields that head() exposes: header arrays, protocol, remote port,
 * root folder and later a socket or proxy port. This lets the header-derived names and the name
 * enumeration be checked. assign() refills one live object for another request, and
 * probe_server_variable is checked on its own as a copy into a caller buffer.
 */
#include "objects/server_variables.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "dispatch_test_support.h"
#include "row_name.h"

namespace ombrisa {
namespace {

using test::Args;
using test::call;
using test::kRead;
using test::Owned;

TEST(ServerVariables, NamesAndValues) {
  // The executed path is nullptr here, so OMBRISA_EXECUTED_PATH, PATH_INFO and SCRIPT_NAME all
  // fall back to the request path with "?x=1" removed.
  Owned<ServerVariablesDispatch> vars{new ServerVariablesDispatch(
      "POST", "/app/page.asp?x=1", nullptr, "x=1", "a=1", "text/plain", "10.0.0.7", "example.test", "agent/1", 0)};
  // CONTENT_LENGTH reports this value rather than the length of the "x=1" field: 5 reads as "5",
  // and setting 0 below reads as "0", not as an empty string.
  vars->set_body_length(5);
  // Name lookup ignores case and surrounding blanks, as the "  remote_addr\t" row shows.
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
      {L"HTTPS", "off"},
      {L"SERVER_NAME", "example.test"},
      // Without header lines, the headers the host passes as fields.
      {L"ALL_HTTP",
       "HTTP_HOST:example.test\nHTTP_USER_AGENT:agent/1\nHTTP_COOKIE:a=1\nHTTP_CONTENT_TYPE:text/plain\n"},
      {L"ALL_RAW", ""},
      {L"HTTP_REFERER", ""},
      {L"NO_SUCH_NAME", ""},
  };
  // Every name answers S_OK with a BSTR, even an unknown one, which reads as "". A failure here
  // means the lookup itself broke, not that the name was missing.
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

// With an executed path given, URL keeps the whole request path including "/extra", while
// SCRIPT_NAME takes the executed path. The final argument 1 makes HTTPS read "on".
TEST(ServerVariables, PathWithoutQueryAndHttpsOn) {
  Owned<ServerVariablesDispatch> vars{
      new ServerVariablesDispatch("GET", "/x/y.asp/extra", "/x/y.asp", "", "", "", "", "", "", 1)};
  Args url{_variant_t(L"URL")}, https{_variant_t(L"HTTPS")}, script{_variant_t(L"SCRIPT_NAME")};
  EXPECT_EQ(call(vars.get(), 0, kRead, url).text(), "/x/y.asp/extra");
  EXPECT_EQ(call(vars.get(), 0, kRead, https).text(), "on");
  EXPECT_EQ(call(vars.get(), 0, kRead, script).text(), "/x/y.asp");
}

// One object serves request after request: SCRIPT_NAME is each one's, read
// once or many times, by any spelling of the name.
TEST(ServerVariables, ScriptNameFollowsEachAssign) {
  Owned<ServerVariablesDispatch> vars{
      new ServerVariablesDispatch("GET", "/first.asp", nullptr, "", "", "", "", "", "", 0)};
  // The expected SCRIPT_NAME drops the query and the part after the script, even though the
  // executed path is nullptr on every assign.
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
    // Reading the same name three times, once spaced and lower case, would show a value cached
    // from an earlier read or left over from the previous assign.
    for (const wchar_t* spelling : {L"SCRIPT_NAME", L" script_name ", L"SCRIPT_NAME"}) {
      Args name{_variant_t(spelling)};
      EXPECT_EQ(call(vars.get(), 0, kRead, name).text(), row.script_name);
    }
  }
}

// Construction with every field nullptr must succeed. A read without a name argument is
// DISP_E_BADPARAMCOUNT, and any member other than 0, or a property put, is DISP_E_MEMBERNOTFOUND.
// "ITEM" maps to DISPID 0 regardless of case, and an unknown name returns DISP_E_UNKNOWNNAME.
TEST(ServerVariables, ArgumentAndMemberErrors) {
  Owned<ServerVariablesDispatch> vars{new ServerVariablesDispatch(nullptr, nullptr, nullptr, nullptr, nullptr,
                                                                  nullptr, nullptr, nullptr, nullptr, 0)};
  EXPECT_EQ(call(vars.get(), 0, kRead).hr, DISP_E_BADPARAMCOUNT);
  Args name{_variant_t(L"URL")};
  EXPECT_EQ(call(vars.get(), 7, kRead, name).hr, DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(call(vars.get(), 0, DISPATCH_PROPERTYPUT, name).hr, DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(test::id_of(vars.get(), L"ITEM"), 0);
  DISPID id = 5;
  EXPECT_EQ(test::id_of(vars.get(), L"Counts", &id), DISP_E_UNKNOWNNAME);
}

// A request as the host lends it: header lines as received, a socket for
// the address it came in on, the folder "/" maps to.
class HeadFixture : public testing::Test {
protected:
  // head() hands back a reference to fields the object reads on each lookup. The name and value
  // arrays are only pointed to, so they must live as long as vars does.
  void SetUp() override {
    vars.reset(new ServerVariablesDispatch("GET", "/app/page.asp?x=1", nullptr, "x=1", "a=1", "", "192.0.2.9",
                                           "shop.example:8080", "agent/1", 0));
    RequestHeadFields& head = vars->head();
    head.header_names = names;
    head.header_values = values;
    // header_count is derived from the array, 8 here, so adding a header only needs both arrays
    // extended together.
    head.header_count = static_cast<uint32_t>(std::size(names));
    head.protocol = "HTTP/1.1";
    head.remote_port = 5123;
    head.root_folder = "/srv/site";
  }
  std::string read(const wchar_t* name) {
    Args args{_variant_t(name)};
    return call(vars.get(), 0, kRead, args).text();
  }

  // "X-Dup" and "x-dup" differ only in case so they must be joined as one header. "X_Real_IP" has
  // an underscore and must not surface as HTTP_X_REAL_IP.
  const char* names[8] = {"Host",  "User-Agent", "Referer", "Accept-Language",
                          "X-Dup", "X_Real_IP",  "x-dup",   "Cookie"};
  const char* values[8] = {"shop.example:8080", "agent/1", "http://r/", "de, en", "a", "6.6.6.6", "b", "a=1"};
  // The object is reference counted, so the deleter calls Release instead of delete. vars is
  // declared after names and values, so it is destroyed before them.
  std::unique_ptr<ServerVariablesDispatch, void (*)(ServerVariablesDispatch*)> vars{
      nullptr, [](ServerVariablesDispatch* v) { v->Release(); }};
};

struct VariableRow {
  const char* name;
  const wchar_t* variable;
  const char* value;
};

class HeadVariables : public HeadFixture, public testing::WithParamInterface<VariableRow> {};

TEST_P(HeadVariables, ReadAsClassicPagesReadThem) { EXPECT_EQ(read(GetParam().variable), GetParam().value); }

// From these rows, SERVER_NAME drops the ":8080" port and PATH_TRANSLATED is root_folder plus the
// path without its query. ALL_HTTP lists each hyphenated header once, in order of first arrival,
// with duplicates joined by ", " and the underscore header left out. ALL_RAW repeats every line as
// received, with ": " and CRLF.
const VariableRow kHeadRows[] = {
    {"Referer", L"HTTP_REFERER", "http://r/"},
    {"AnyCase", L"http_accept_language", "de, en"},
    {"RepeatedHeaderJoined", L"HTTP_X_DUP", "a, b"},
    {"UnderscoreHeaderHasNone", L"HTTP_X_REAL_IP", ""},
    {"AbsentHeader", L"HTTP_X_FORWARDED_FOR", ""},
    {"BarePrefix", L"HTTP_", ""},
    {"ServerNameWithoutPort", L"SERVER_NAME", "shop.example"},
    {"Protocol", L"SERVER_PROTOCOL", "HTTP/1.1"},
    {"RemoteHostIsTheAddress", L"REMOTE_HOST", "192.0.2.9"},
    {"RemotePort", L"REMOTE_PORT", "5123"},
    {"HttpsLowerCase", L"HTTPS", "off"},
    {"PortSecure", L"SERVER_PORT_SECURE", "0"},
    {"PathTranslatedAsMapPath", L"PATH_TRANSLATED", "/srv/site/app/page.asp"},
    {"ApplicationFolderEndsInSlash", L"APPL_PHYSICAL_PATH", "/srv/site/"},
    {"MetabasePath", L"APPL_MD_PATH", "/LM/W3SVC/1/ROOT"},
    {"Instance", L"INSTANCE_ID", "1"},
    {"NoAuthentication", L"AUTH_TYPE", ""},
    {"NoUser", L"LOGON_USER", ""},
    {"NoCertificate", L"CERT_SUBJECT", ""},
    {"AllHttp", L"ALL_HTTP",
     "HTTP_HOST:shop.example:8080\nHTTP_USER_AGENT:agent/1\nHTTP_REFERER:http://r/\nHTTP_ACCEPT_LANGUAGE:de, en\n"
     "HTTP_X_DUP:a, b\nHTTP_COOKIE:a=1\n"},
    {"AllRawAsReceived", L"ALL_RAW",
     "Host: shop.example:8080\r\nUser-Agent: agent/1\r\nReferer: http://r/\r\nAccept-Language: de, en\r\n"
     "X-Dup: a\r\nX_Real_IP: 6.6.6.6\r\nx-dup: b\r\nCookie: a=1\r\n"},
};

INSTANTIATE_TEST_SUITE_P(ServerVariables, HeadVariables, testing::ValuesIn(kHeadRows), row_name);

// Only the "Halvern/" prefix and that something follows it are checked, so the version text itself
// may change freely.
TEST_F(HeadFixture, SoftwareNamesTheVersion) {
  const std::string software = read(L"SERVER_SOFTWARE");
  EXPECT_EQ(software.rfind("Halvern/", 0), 0u);
  EXPECT_GT(software.size(), std::string("Halvern/").size());
}

// A bracketed IPv6 host keeps its brackets and loses only the port after them. A host without a
// colon is kept whole, and an empty host with no connection socket gives "".
TEST_F(HeadFixture, ServerNameOfOtherHosts) {
  struct Row {
    const char* host;
    const char* name;
  } rows[] = {{"[::1]:8080", "[::1]"}, {"plain", "plain"}, {"", ""}};  // no host and no connection: nothing
  for (const Row& row : rows) {
    SCOPED_TRACE(row.host);
    vars->assign("GET", "/p.asp", nullptr, "", "", "", "", row.host, "", 0);
    EXPECT_EQ(read(L"SERVER_NAME"), row.name);
  }
}

// For Each lists the fixed names alphabetically, then one name per header in
// the order they came; Count and Key agree with it.
TEST_F(HeadFixture, NamesFixedThenHeaders) {
  // walked() returns the names in For Each order. Eight headers give six trailing names, because
  // "x-dup" folds into HTTP_X_DUP and X_Real_IP is left out.
  const std::vector<std::string> all = test::walked(vars.get());
  ASSERT_GT(all.size(), 6u);
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end() - 6));
  EXPECT_EQ(std::vector<std::string>(all.end() - 6, all.end()),
            (std::vector<std::string>{"HTTP_HOST", "HTTP_USER_AGENT", "HTTP_REFERER", "HTTP_ACCEPT_LANGUAGE",
                                      "HTTP_X_DUP", "HTTP_COOKIE"}));
  EXPECT_EQ(all.front(), "ALL_HTTP");
  EXPECT_EQ(call(vars.get(), test::id_of(vars.get(), L"Count")).value.llVal, static_cast<int64_t>(all.size()));
  // Key and the default member take a 1-based index: all.size() addresses the last name,
  // HTTP_COOKIE.
  Args last{_variant_t(static_cast<int64_t>(all.size()))};
  EXPECT_EQ(call(vars.get(), test::id_of(vars.get(), L"Key"), kRead, last).text(), "HTTP_COOKIE");
  EXPECT_EQ(call(vars.get(), 0, kRead, last).text(), "a=1");  // an index reads that name's value
}

// LOCAL_ADDR and SERVER_PORT come from the connection the request came in on,
// unless a trusted proxy reported the client's port.
TEST_F(HeadFixture, AddressesOfTheConnection) {
  // Binding to loopback with port 0 lets the system pick a free port, and getsockname reads it
  // back. The socket never listens; the object only needs its local address.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  vars->head().connection_socket = listener;
  EXPECT_EQ(read(L"LOCAL_ADDR"), "127.0.0.1");
  EXPECT_EQ(read(L"SERVER_PORT"), std::to_string(ntohs(address.sin_port)));
  vars->assign("GET", "/p.asp", nullptr, "", "", "", "", "", "", 1);  // HTTP/1.0 naming no host
  // The socket is set again after assign so the SERVER_NAME check does not depend on what assign
  // does to head().
  vars->head().connection_socket = listener;
  // With no host named, SERVER_NAME falls back to the local address of the connection socket.
  EXPECT_EQ(read(L"SERVER_NAME"), "127.0.0.1");
  // Once proxy_port is set, SERVER_PORT reports it instead of the socket's port, and
  // SERVER_PORT_SECURE reads "1" here.
  vars->head().proxy_port = 443;
  EXPECT_EQ(read(L"SERVER_PORT"), "443");
  EXPECT_EQ(read(L"SERVER_PORT_SECURE"), "1");
  close(listener);
}

// The call returns 0 after writing the NUL-terminated value and its length without the NUL, so
// "/a/b.asp" gives 8. Names match in any case, and the length pointer may be null.
TEST(ProbeServerVariable, CopiesTheValueWhenItFits) {
  char buffer[32];
  size_t length = 0;
  EXPECT_EQ(probe_server_variable("/a/b.asp?q=1", nullptr, "url", buffer, sizeof buffer, &length), 0);
  EXPECT_STREQ(buffer, "/a/b.asp");
  EXPECT_EQ(length, 8u);
  EXPECT_EQ(probe_server_variable("/a/b.asp", "/c.asp", "OMBRISA_EXECUTED_PATH", buffer, sizeof buffer, nullptr), 0);
  EXPECT_STREQ(buffer, "/c.asp");
  // REQUEST_METHOD reads "GET", which needs 4 bytes with its NUL, so a 3-byte buffer returns -1
  // and a 4-byte one succeeds.
  EXPECT_EQ(probe_server_variable("/a/b.asp", nullptr, "REQUEST_METHOD", buffer, 3, &length), -1);  // "GET" + NUL
  EXPECT_EQ(probe_server_variable("/a/b.asp", nullptr, "REQUEST_METHOD", buffer, 4, &length), 0);
  // A null path, name or buffer, or a zero size, each returns -1.
  EXPECT_EQ(probe_server_variable(nullptr, nullptr, "URL", buffer, sizeof buffer, &length), -1);
  EXPECT_EQ(probe_server_variable("/", nullptr, nullptr, buffer, sizeof buffer, &length), -1);
  EXPECT_EQ(probe_server_variable("/", nullptr, "URL", nullptr, sizeof buffer, &length), -1);
  EXPECT_EQ(probe_server_variable("/", nullptr, "URL", buffer, 0, &length), -1);
}

}  // namespace
}  // namespace ombrisa
