/*
 * Checks the JSON body reader against the golden table, then exact member lookup, the UTF-8
 * encoder and the per-request state that parses only once. Each golden row goes through
 * read_json_body, and its error string is compared exactly. The resulting tree is printed by dump
 * in the table's compact form, so a whole tree is checked as one string. A failed read must still
 * leave an object root.
 */
#include "objects/json_body.h"

#include <gtest/gtest.h>

#include "objects/json_golden_bodies.h"
#include "row_name.h"

namespace ombrisa {
namespace {

using halv_test::JsonGolden;

// Prints a value in the golden table's tree form. Numbers keep their original text, objects keep
// member order, and each member's value is printed by recursion. In strings, a quote, a backslash,
// or any byte below 0x20 or above 0x7E becomes \xNN, so the text a"b prints as "a\x22b".
void dump(const JsonValue& v, std::string& out) {
  switch (v.kind) {
    case kJsonNull:
      out += "null";
      return;
    case kJsonBoolean:
      out += v.boolean ? "true" : "false";
      return;
    case kJsonNumber:
      out += v.number_text;
      return;
    case kJsonString:
      out += '"';
      for (unsigned char c : v.text) {
        // c is unsigned char, so UTF-8 lead bytes such as 0xC3 compare above 0x7E and print as
        // \xC3 instead of going negative.
        if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02X", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
      }
      out += '"';
      return;
    case kJsonObject:
      out += '{';
      for (size_t i = 0; i < v.members.size(); ++i) {
        if (i) out += ',';
        out += '"' + v.members[i].name + "\":";
        dump(*v.members[i].value, out);
      }
      out += '}';
      return;
  }
}

class JsonGoldenTest : public testing::TestWithParam<JsonGolden> {};

TEST_P(JsonGoldenTest, ReadsToTheExpectedTreeOrError) {
  const JsonGolden& g = GetParam();
  JsonNode root;
  // The error starts as "stale", so the check below proves that a successful read clears it to
  // empty rather than leaving it untouched.
  std::string error = "stale";
  const bool ok = read_json_body(g.content_type, g.body, root, error);
  EXPECT_EQ(error, g.error);
  EXPECT_EQ(ok, g.error.empty());
  // Even a failed read must hand back an object root, which then prints as {}.
  ASSERT_TRUE(root);
  EXPECT_EQ(root->kind, kJsonObject);
  std::string tree;
  dump(*root, tree);
  if (!ok) {
    EXPECT_EQ(tree, "{}") << "a failed read leaves an empty root";
  }
  // Rows with an empty tree, such as Depth512, check only that the read succeeds, not the tree's
  // shape.
  if (ok && !g.tree.empty()) {
    EXPECT_EQ(tree, g.tree);
  }
}

INSTANTIATE_TEST_SUITE_P(Bodies, JsonGoldenTest, testing::ValuesIn(halv_test::json_golden_bodies()), row_name);

TEST(JsonBody, MemberLookupIsExactAndFirstWins) {
  JsonNode root;
  std::string error;
  // The duplicate "d" and the name with an escaped NUL stay separate members. Lookup compares
  // whole byte strings, so "D" differs by case and "d" returns the first of its duplicates, with
  // value 1.
  ASSERT_TRUE(read_json_body("application/json", R"({"d":1,"D":2,"d":3,"d\u0000x":4})", root, error));
  ASSERT_NE(find_json_member(*root, "d"), nullptr);
  EXPECT_EQ(find_json_member(*root, "d")->value->number_text, "1");
  EXPECT_EQ(find_json_member(*root, "D")->value->number_text, "2");
  // The explicit length of 3 keeps the embedded NUL; the bare literal would end at it.
  EXPECT_EQ(find_json_member(*root, std::string_view("d\0x", 3))->value->number_text, "4");
  EXPECT_EQ(find_json_member(*root, "x"), nullptr);
}

// One code point at each edge of the UTF-8 lengths: 0x7FF is the largest 2-byte value, 0x800 the
// smallest 3-byte one, 0x10000 the smallest 4-byte one, and 0x10FFFF the last code point.
TEST(JsonBody, Utf8EncodingOfEachLength) {
  for (auto [cp, bytes] : std::vector<std::pair<uint32_t, std::string>>{{0x41, "A"},
                                                                        {0x7FF, "\xDF\xBF"},
                                                                        {0x800, "\xE0\xA0\x80"},
                                                                        {0xFFFF, "\xEF\xBF\xBF"},
                                                                        {0x10000, "\xF0\x90\x80\x80"},
                                                                        {0x10FFFF, "\xF4\x8F\xBF\xBF"}}) {
    SCOPED_TRACE(cp);
    std::string out;
    append_utf8(out, cp);
    EXPECT_EQ(out, bytes);
  }
}

// ensure_read parses only the first body it is given. After the array fails, the valid {} is not
// read and the first error stays. clear() resets the state so the next call parses again.
TEST(JsonBody, RequestStateReadsOnceAndKeepsTheFailure) {
  JsonRequestState state;
  EXPECT_FALSE(state.ensure_read("application/json", "[1]"));
  EXPECT_EQ(state.json_error, "application/json arrays are not supported");
  EXPECT_FALSE(state.ensure_read("application/json", "{}"));
  EXPECT_EQ(state.json_error, "application/json arrays are not supported");
  state.clear();
  EXPECT_TRUE(state.ensure_read("application/json", R"({"a":1})"));
  ASSERT_TRUE(state.json_root);
  EXPECT_EQ(state.json_root->members.size(), 1u);
}

}  // namespace
}  // namespace ombrisa
