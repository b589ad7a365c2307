/*
 * Tests the route helpers in the order a request uses them. normalize_route_path tidies a raw
 * path, split_route_path cuts it into segments, compile_route turns a RouteRule into a
 * CompiledRoute or an error message, and match_route tests a normalised path and method against
 * that route, writing captures into a QueryCollectionData. Row tables drive each step, two of them
 * as parameterised suites. The probe functions come last: they run the same steps but report the
 * outcome as text in a caller's buffer, or -1.
 */
#include "objects/route_patterns.h"
#include "row_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ombrisa {
namespace {

// Each item is bracketed so that empty segments stay visible: {"a", ""} becomes "[a][]".
std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += "[" + item + "]";
  return out;
}

// Normalising trims blanks, turns backslashes into slashes, merges repeated slashes and adds a
// leading slash, while keeping case, dot segments and a query. A trailing slash gives a final
// empty segment, and a blank input becomes empty, with no segments.
TEST(RoutePaths, NormaliseAndSplit) {
  struct Row {
    const char* name;
    const char* in;
    const char* normalised;
    const char* segments;  // of the normalised path
  };
  const Row rows[] = {
      {"empty", "", "", ""},
      {"blanks only", " \t\r\n", "", ""},
      {"lone slash", "/", "/", "[]"},
      {"backslashes doubled slashes blanks", "  api\\\\v1//users\\ ", "/api/v1/users/", "[api][v1][users][]"},
      {"no leading slash", "a/b", "/a/b", "[a][b]"},
      {"case and dots kept", "/A/./../B?x=1", "/A/./../B?x=1", "[A][.][..][B?x=1]"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string normalised = normalize_route_path(row.in);
    EXPECT_EQ(normalised, row.normalised);
    EXPECT_EQ(joined(split_route_path(normalised)), row.segments);
  }
}

struct CompileRow {
  const char* name;
  const char* pattern;
  std::vector<std::string> methods;
  const char* target;
  // A null error means the row must compile to pattern_out and methods_out. Otherwise those two
  // are null and the message must match exactly.
  const char* error;  // null: compiles
  const char* pattern_out;
  const char* methods_out;
};

class CompileRoute : public testing::TestWithParam<CompileRow> {};

TEST_P(CompileRoute, GivesRouteOrMessage) {
  const CompileRow& row = GetParam();
  CompiledRoute route;
  // The route is seeded so the failure branch can check that a refused rule leaves it unchanged.
  route.pattern = "untouched";
  std::string error;
  bool ok = compile_route(RouteRule{row.pattern, row.methods, row.target}, route, error);
  if (row.error) {
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, row.error);
    EXPECT_EQ(route.pattern, "untouched");
    return;
  }
  ASSERT_TRUE(ok) << error;
  EXPECT_EQ(route.pattern, row.pattern_out);
  EXPECT_EQ(joined(route.methods), row.methods_out);
}

const CompileRow kCompileRows[] = {
    {"Star", "*", {}, "/t.asp", nullptr, "/*", ""},
    {"Untidy", " api\\\\users//{id} ", {}, "t.asp", nullptr, "/api/users/{id}", ""},
    {"MethodsTrimmedUpper", "/a", {" get ", "post", "get"}, "/t", nullptr, "/a", "[GET][POST][GET]"},
    {"BlanksInBraces", "/u/{ id }", {}, "/t", nullptr, "/u/{ id }", ""},
    {"ClosingBraceBeforeOpening", "/a}b{c}", {}, "/t", nullptr, "/a}b{c}", ""},
    {"BraceInPrefixRouteIsText", "/{x/*", {}, "/t", nullptr, "/{x/*", ""},
    {"NamesDifferingInCase", "/{a}/{A}", {}, "/t", nullptr, "/{a}/{A}", ""},
    {"EmptyPattern", "  ", {}, "/t", "route pattern cannot be empty", nullptr, nullptr},
    {"EmptyTarget", "/a", {}, " ", "route target cannot be empty", nullptr, nullptr},
    {"StarInside", "/a*/b", {}, "/t", "route wildcard is only supported as trailing /*", nullptr, nullptr},
    {"StarWithoutSlash", "/a*", {}, "/t", "route wildcard is only supported as trailing /*", nullptr, nullptr},
    {"TwoStars", "/a/**", {}, "/t", "route wildcard is only supported as trailing /*", nullptr, nullptr},
    {"UnclosedBrace", "/{id", {}, "/t", "route parameter syntax is invalid", nullptr, nullptr},
    {"TwoParameters", "/{a}{b}", {}, "/t", "route parameter syntax is invalid", nullptr, nullptr},
    {"StrayClosingBrace", "/{a}}", {}, "/t", "route segment may contain at most one parameter", nullptr, nullptr},
    {"EmptyBraces", "/{}", {}, "/t", "route parameter name is invalid", nullptr, nullptr},
    {"LeadingDigit", "/{1a}", {}, "/t", "route parameter name is invalid", nullptr, nullptr},
    {"Hyphen", "/{a-b}", {}, "/t", "route parameter name is invalid", nullptr, nullptr},
    {"DuplicateName", "/{id}/x/{id}", {}, "/t", "route parameter names must be unique", nullptr, nullptr},
    {"EmptyMethod", "/a", {"GET", "  "}, "/t", "route method cannot be empty", nullptr, nullptr},
    {"NameCheckedBeforeMethods", "/{1}", {""}, "/t", "route parameter name is invalid", nullptr, nullptr},
    {"EmptyMethodOnPrefixRoute", "/a/*", {""}, "/t", "route method cannot be empty", nullptr, nullptr},
};

// The fourth argument is gtest's name generator, so each instance's name comes from row_name.
INSTANTIATE_TEST_SUITE_P(Table, CompileRoute, testing::ValuesIn(kCompileRows), row_name);

struct MatchRow {
  const char* name;
  const char* pattern;
  std::vector<std::string> methods;
  const char* method;
  const char* path;
  bool matches;
  // Captures are written as "name=value;" in the order match_route put their keys into out.keys.
  const char* captures;  // "name=value;..."
};

class MatchRoute : public testing::TestWithParam<MatchRow> {};

TEST_P(MatchRoute, MatchesAndCaptures) {
  const MatchRow& row = GetParam();
  CompiledRoute route;
  std::string error;
  ASSERT_TRUE(compile_route(RouteRule{row.pattern, row.methods, "/t.asp"}, route, error)) << error;
  QueryCollectionData out;
  // A stale entry is put into out beforehand. Captures are compared exactly only on a match, so a
  // match must replace the earlier contents rather than add to them. In every case, each key must
  // keep exactly one value.
  out.keys.push_back("stale");
  out.values["stale"] = {"x"};
  // The path is normalised first, as the pattern was when it was compiled, so rows may give untidy
  // paths.
  bool matched = match_route(route, normalize_route_path(row.path), row.method, out);
  EXPECT_EQ(matched, row.matches);
  std::string captures;
  for (const std::string& key : out.keys) {
    ASSERT_EQ(out.values.count(key), 1u);
    ASSERT_EQ(out.values[key].size(), 1u);
    captures += key + "=" + out.values[key][0] + ";";
  }
  if (matched) {
    EXPECT_EQ(captures, row.captures);
  }
  EXPECT_EQ(out.keys.size(), out.values.size());
}

// Literals match ignoring case while captured values keep their case. A capture needs at least one
// character beyond its segment's literal prefix and suffix, and a prefix route needs the slash
// after its prefix. Captures are not percent-decoded, methods are trimmed and case-folded, and
// HEAD is not taken for GET.
const MatchRow kMatchRows[] = {
    {"StarMatchesAll", "*", {}, "GET", "/anything/at/all", true, ""},
    {"PrefixSlashMatches", "/api/*", {}, "GET", "/api/", true, ""},
    {"PrefixIgnoresCase", "/api/*", {}, "GET", "/API/users/x", true, ""},
    {"PrefixNeedsSlash", "/api/*", {}, "GET", "/api", false, ""},
    {"Capture", "/users/{id}", {}, "GET", "/users/42", true, "id=42;"},
    {"CaptureNeverEmpty", "/users/{id}", {}, "GET", "/users/", false, ""},
    {"TrailingSlashIsSegment", "/users/{id}", {}, "GET", "/users/42/", false, ""},
    {"LiteralAndSuffixFoldCaseValueKept", "/files/{name}.txt", {}, "GET", "/FILES/Report.TXT", true, "name=Report;"},
    {"PrefixLiteralInSegment", "/v{n}", {}, "GET", "/V2", true, "n=2;"},
    {"ValueMustExceedLiteralAndSuffix", "/a{n}b", {}, "GET", "/ab", false, ""},
    {"TwoCapturesInOrder", "/{b}/x/{a}", {}, "GET", "/1/X/2", true, "b=1;a=2;"},
    {"NoDecoding", "/p/{v}", {}, "GET", "/p/a%20b", true, "v=a%20b;"},
    {"MethodFolded", "/m", {"get", " post "}, " get ", "/m", true, ""},
    {"HeadIsNotGet", "/m", {"GET"}, "HEAD", "/m", false, ""},
    {"LoneSlashOnlyMatchesLoneSlash", "/", {}, "GET", "/", true, ""},
    {"LoneSlashRefusesOther", "/", {}, "GET", "/a", false, ""},
    {"WrongLiteral", "/users/{id}", {}, "GET", "/user/42", false, ""},
};

INSTANTIATE_TEST_SUITE_P(Table, MatchRoute, testing::ValuesIn(kMatchRows), row_name);

// A refused method leaves out untouched, with its one key kept, while an allowed method on a wrong
// path clears it. So out is reset only once the method check has passed.
TEST(MatchRoute, RefusedMethodLeavesOutputAlone) {
  CompiledRoute route;
  std::string error;
  ASSERT_TRUE(compile_route(RouteRule{"/a/{x}", {"POST"}, "/t"}, route, error));
  QueryCollectionData out;
  out.keys.push_back("kept");
  out.values["kept"] = {"1"};
  EXPECT_FALSE(match_route(route, "/a/1", "GET", out));
  EXPECT_EQ(out.keys.size(), 1u);
  EXPECT_FALSE(match_route(route, "/b/1", "POST", out));
  EXPECT_TRUE(out.keys.empty());
}

// Matches are written as "match=1|count=N|name=value...", with fields joined by '|', and length
// gets the text's size without the terminator. The first row passes a null method against "get"
// and an untidy path, and still matches. A bad pattern gives -1 and an empty buffer.
TEST(RouteProbes, WriteTheirTexts) {
  struct Row {
    const char* name;
    const char* pattern;
    const char* allowed;
    const char* method;
    const char* path;
    int result;
    const char* text;
  };
  const Row rows[] = {
      {"match with captures", "/u/{id}/{part}", "get", nullptr, "u//7//Bio", 0, "match=1|count=2|id=7|part=Bio"},
      {"no match", "/u/{id}", "POST", "GET", "/u/7", 0, "match=0"},
      {"bad pattern", "/u/{", "", "GET", "/u/7", -1, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    char buffer[128] = {};
    uint32_t length = 0;
    EXPECT_EQ(
        probe_match_route(row.pattern, row.allowed, row.method, row.path, "/t.asp", buffer, sizeof buffer, &length),
        row.result);
    EXPECT_STREQ(buffer, row.text);
    if (row.result == 0) {
      EXPECT_EQ(length, std::string(row.text).size());
    }
  }
  char buffer[128];
  uint32_t length = 0;
  // A pattern that fails to compile still gives 0: the failure and its message are in the text.
  // length may be null.
  ASSERT_EQ(probe_compile_route("/a/*x", buffer, sizeof buffer, &length), 0);
  EXPECT_STREQ(buffer, "compiled=0|error=route wildcard is only supported as trailing /*");
  ASSERT_EQ(probe_compile_route("/a/{b}", buffer, sizeof buffer, nullptr), 0);
  EXPECT_STREQ(buffer, "compiled=1");
  // "compiled=1" and its terminator do not fit in 5 characters, so the probe gives -1.
  EXPECT_EQ(probe_compile_route("/a", buffer, 5, &length), -1);  // does not fit
  // A null pattern, or a null path in probe_match_route, gives -1.
  EXPECT_EQ(probe_compile_route(nullptr, buffer, sizeof buffer, &length), -1);
  EXPECT_EQ(probe_match_route("/a", "", "", nullptr, "/t", buffer, sizeof buffer, &length), -1);
}

}  // namespace
}  // namespace ombrisa
