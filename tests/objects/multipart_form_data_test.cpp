/*
 * Tests parse_multipart_form_data against the shared golden table, the order of names and index,
 * MultipartRequestState's parse-once behaviour with a kept failure, and the two header helpers.
 * describe renders a parse result in the table's line format, so a single string comparison checks
 * every part's name, file name, type and bytes. The golden test starts from stale output to show
 * that a parse replaces earlier contents, and that a failure leaves no names or index behind.
 */
#include "objects/multipart_form_data.h"

#include <gtest/gtest.h>

#include "objects/multipart_golden_bodies.h"
#include "row_name.h"

namespace ombrisa {
namespace {

using halv_test::MultipartGolden;

// Writes each byte below 0x20 as \x followed by two uppercase hex digits and keeps other bytes as
// they are; CR LF becomes \x0D\x0A and NUL becomes \x00.
std::string escaped(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string describe(const MultipartFormData& data) {
  std::string out;
  for (const MultipartFormDataPart& part : data.parts) {
    out += part.name;
    // " file=" appears for every file part, even one with an empty file name ("f file=
    // data=bytes"), while " type=" appears only when a content type was sent.
    if (part.is_file) out += " file=" + part.file_name;
    if (!part.content_type.empty()) out += " type=" + part.content_type;
    out += " data=";
    // A part without data prints nothing after "data=".
    if (part.data) out += escaped(std::string_view(reinterpret_cast<const char*>(part.data->data()), part.size()));
    out += "\n";
  }
  return out;
}

class MultipartGoldenTest : public testing::TestWithParam<MultipartGolden> {};

TEST_P(MultipartGoldenTest, ParsesToTheExpectedPartsOrError) {
  const MultipartGolden& g = GetParam();
  MultipartFormData data;
  // Stale values in names and error show that the parse resets both outputs instead of appending
  // to them.
  data.names.push_back("stale");  // the parse starts from nothing
  std::string error = "stale";
  const bool ok = parse_multipart_form_data(g.method, g.content_type, g.body, data, error);
  EXPECT_EQ(error, g.error);
  EXPECT_EQ(ok, g.error.empty());
  EXPECT_EQ(describe(data), g.parts);
  // On failure, the parts that parsed before the error are not kept, and names and index are empty
  // too.
  if (!ok) {
    EXPECT_TRUE(data.names.empty());
    EXPECT_TRUE(data.index.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Bodies, MultipartGoldenTest, testing::ValuesIn(halv_test::multipart_golden_bodies()),
                         row_name);

TEST(MultipartFormData, NamesAndIndexFollowFirstAppearanceAndBodyOrder) {
  MultipartFormData data;
  std::string error;
  ASSERT_TRUE(parse_multipart_form_data("POST", "multipart/form-data; boundary=b",
                                        "--b\r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\n"
                                        "--b\r\nContent-Disposition: form-data; name=B\r\n\r\n2\r\n"
                                        "--b\r\nContent-Disposition: form-data; name=a\r\n\r\n3\r\n--b--",
                                        data, error));
  // Names are kept in order of first appearance, and the index maps each name to its parts'
  // positions in the body: "a" to 0 and 2.
  EXPECT_EQ(data.names, (std::vector<std::string>{"a", "B"}));
  EXPECT_EQ(data.index.at("a"), (std::vector<size_t>{0, 2}));
  EXPECT_EQ(data.index.at("B"), (std::vector<size_t>{1}));
  EXPECT_TRUE(data.parts_named("b").empty()) << "names are case-sensitive";
  const auto a = data.parts_named("a");
  ASSERT_EQ(a.size(), 2u);
  // a[1] is the third part in the body, whose data is "3".
  EXPECT_EQ(a[1].data->front(), '3');
  // Copies share the content bytes instead of copying them.
  EXPECT_EQ(a[0].data.get(), data.parts[0].data.get());
}

TEST(MultipartFormData, RequestStateParsesOnceAndKeepsTheFailure) {
  MultipartRequestState state;
  // The first failure sets both multipart_parsed and multipart_failed and stores the error text.
  EXPECT_FALSE(state.ensure_parsed("POST", "multipart/form-data; boundary=b", "--b\r\nbroken"));
  EXPECT_TRUE(state.multipart_parsed);
  EXPECT_TRUE(state.multipart_failed);
  EXPECT_EQ(state.multipart_error, "multipart/form-data missing header terminator");
  // A later access with a body that would parse still fails the same way.
  EXPECT_FALSE(state.ensure_parsed("POST", "multipart/form-data; boundary=b", "--b--"));
  EXPECT_EQ(state.multipart_error, "multipart/form-data missing header terminator");
  state.clear();
  // clear() drops the kept failure, so the same valid body now parses.
  EXPECT_TRUE(state.ensure_parsed("POST", "multipart/form-data; boundary=b", "--b--"));
  EXPECT_FALSE(state.multipart_failed);
}

struct ParameterCase {
  const char* name;
  std::string_view text;
  std::string_view wanted;
  bool found;
  std::string_view value;
};

class HeaderParameterTest : public testing::TestWithParam<ParameterCase> {};

TEST_P(HeaderParameterTest, FindsTheFirstMatchingParameter) {
  const ParameterCase& c = GetParam();
  // "untouched" shows that a miss never needs checking; the value is compared only when the
  // parameter is found.
  std::string value = "untouched";
  EXPECT_EQ(find_header_parameter(c.text, c.wanted, value), c.found);
  if (c.found) {
    EXPECT_EQ(value, c.value);
  }
}

// Traces: " Name " matches "NAME" because names are trimmed and compared without case. Inside
// quotes a ';' does not end the value, and a backslash takes the next character. An unclosed quote
// runs to the end of the text. "name; name=x" fails because a parameter without '=' stops the
// scan. "filename" does not match the prefix "name".
INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderParameterTest,
    testing::Values(ParameterCase{"Plain", " name=abc ; x=1", "name", true, "abc"},
                    ParameterCase{"NameCaseAndBlanks", "  NAME  =  abc  ", " Name ", true, "abc"},
                    ParameterCase{"DoubleQuotedWithSemicolon", "name=\"a;b\"; x=1", "name", true, "a;b"},
                    ParameterCase{"SingleQuoted", "name='a b'", "name", true, "a b"},
                    ParameterCase{"BackslashTakesNextCharacter", R"(name="a\"b\\c")", "name", true, R"(a"b\c)"},
                    ParameterCase{"BackslashAsLastCharacterKept", "name=\"ab\\", "name", true, "ab\\"},
                    ParameterCase{"MissingClosingQuoteRunsToEnd", "name=\"abc; x=1", "name", true, "abc; x=1"},
                    ParameterCase{"ScanGoesOnAfterQuotedValue", "a=\"x;y\";b=2", "b", true, "2"},
                    ParameterCase{"EmptyValueCountsAsFound", "filename=\"\"", "filename", true, ""},
                    ParameterCase{"FirstMatchWins", "name=1; name=2", "name", true, "1"},
                    ParameterCase{"PrefixIsNotAMatch", "filename=x", "name", false, ""},
                    ParameterCase{"NoEqualsStopsTheScan", "name; name=x", "name", false, ""},
                    ParameterCase{"EmptyWantedNeverFound", "=x", "", false, ""},
                    ParameterCase{"EmptyText", "", "name", false, ""}),
    row_name);

TEST(MultipartFormData, HeaderValueLookup) {
  const std::string_view block =
      "X-One: 1\r\nbroken line\r\n content-TYPE :  text/html ; a=b \r\nContent-Type: second";
  // The wanted name is trimmed and compared without case, the value is trimmed ("text/html ;
  // a=b"), and the first matching line wins over the later "Content-Type: second".
  EXPECT_EQ(find_header_value(block, " Content-Type "), "text/html ; a=b");
  EXPECT_EQ(find_header_value(block, "x-one"), "1");
  // A line without a colon defines no header, so looking up its whole text finds nothing.
  EXPECT_EQ(find_header_value(block, "broken line"), "");
  EXPECT_EQ(find_header_value(block, "Missing"), "");
  EXPECT_EQ(find_header_value("", "X"), "");
  EXPECT_EQ(find_header_value("A: 1\r\n continued", "A"), "1") << "continuation lines are not joined";
}

}  // namespace
}  // namespace ombrisa
