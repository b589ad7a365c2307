/*
 * Checks the code-page conversions against fixed tables, each feeding a parameterized suite named
 * by row_name. Every accepted code page must have its charset label, be usable and carry ASCII
 * through unchanged both ways, and no other number below 70000 may be accepted. Sample characters
 * must convert exactly both ways, wide characters a page cannot hold must each become one "?", and
 * bad bytes must either fail the whole read or become U+FFFD. A last test runs conversions on four
 * threads at once.
 */
#include "text/code_pages.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/row_name.h"

namespace ombrisa {
namespace {

// One accepted code page: name labels the test instance, charset is the label code_page_charset
// must return for code_page.
struct LabelRow {
  const char* name;
  uint32_t code_page;
  const char* charset;
};

// What a response names for each code page a page may choose.
const LabelRow kLabels[] = {
    {"Utf8", 65001, "utf-8"},         {"Thai", 874, "windows-874"},      {"Japanese", 932, "Shift_JIS"},
    {"Chinese", 936, "GBK"},          {"Korean", 949, "ks_c_5601-1987"}, {"ChineseTraditional", 950, "Big5"},
    {"W1250", 1250, "windows-1250"},  {"W1251", 1251, "windows-1251"},   {"W1252", 1252, "windows-1252"},
    {"W1253", 1253, "windows-1253"},  {"W1254", 1254, "windows-1254"},   {"W1255", 1255, "windows-1255"},
    {"W1256", 1256, "windows-1256"},  {"W1257", 1257, "windows-1257"},   {"W1258", 1258, "windows-1258"},
    {"Ascii", 20127, "us-ascii"},     {"Latin1", 28591, "iso-8859-1"},   {"Latin2", 28592, "iso-8859-2"},
    {"Latin3", 28593, "iso-8859-3"},  {"Latin4", 28594, "iso-8859-4"},   {"Cyrillic", 28595, "iso-8859-5"},
    {"Arabic", 28596, "iso-8859-6"},  {"Greek", 28597, "iso-8859-7"},    {"Hebrew", 28598, "iso-8859-8"},
    {"Turkish", 28599, "iso-8859-9"}, {"Baltic", 28603, "iso-8859-13"},  {"Latin9", 28605, "iso-8859-15"},
};

class CodePageLabels : public testing::TestWithParam<LabelRow> {};

// Each one is named, converts, and writes ASCII as its own bytes (which the
// writers rely on to pass ASCII without converting it).
TEST_P(CodePageLabels, NamedUsableAndAsciiAsItsOwnBytes) {
  const LabelRow& row = GetParam();
  ASSERT_NE(code_page_charset(row.code_page), nullptr);
  EXPECT_STREQ(code_page_charset(row.code_page), row.charset);
  EXPECT_TRUE(code_page_usable(row.code_page));
  std::string ascii;
  // Bytes 1 through 0x7F, 127 in all; NUL is left out.
  for (int c = 1; c < 0x80; ++c) ascii.push_back(static_cast<char>(c));
  std::string read, written;
  // The kFail read must succeed, since no ASCII byte is bad in any listed page.
  ASSERT_TRUE(append_code_page_as_utf8(row.code_page, ascii, read, BadBytes::kFail));
  EXPECT_EQ(read, ascii);
  append_utf8_in_code_page(row.code_page, ascii, written);
  EXPECT_EQ(written, ascii);
}

INSTANTIATE_TEST_SUITE_P(Accepted, CodePageLabels, testing::ValuesIn(kLabels), row_name);

TEST(CodePageLabels, NoOtherCodePageIsAccepted) {
  size_t accepted = 0;
  // Counts every accepted number from 0 to 69999; matching the 27 table rows means only the listed
  // pages are accepted in that range.
  for (uint32_t n = 0; n < 70000; ++n) accepted += code_page_accepted(n) ? 1 : 0;
  EXPECT_EQ(accepted, std::size(kLabels));
  // Numbers next to accepted ones, such as 1249 and 1259 around 1250 to 1258, 28604 between 28603
  // and 28605, and 65000 below 65001.
  for (uint32_t refused : {0u, 437u, 1200u, 1249u, 1259u, 20936u, 28590u, 28600u, 28604u, 50220u, 65000u})
    EXPECT_FALSE(code_page_accepted(refused)) << refused;
  // A refused page is not usable either.
  EXPECT_FALSE(code_page_usable(437));
}

struct TextRow {
  const char* name;
  uint32_t code_page;
  const char* utf8;
  const char* bytes;
};

// Each row pairs UTF-8 text with its bytes in the page, e.g. "é" is C3 A9 in UTF-8 and the single
// byte E9 in 1252.
const TextRow kTexts[] = {
    {"W1252Accent", 1252, "Caf\xC3\xA9", "Caf\xE9"},
    {"W1252Euro", 1252, "\xE2\x82\xAC 5", "\x80 5"},
    {"GbkChinese", 936, "\xE4\xB8\xAD\xE6\x96\x87", "\xD6\xD0\xCE\xC4"},
    {"GbkEuro", 936, "\xE2\x82\xAC", "\x80"},
    {"ShiftJisJapanese", 932, "\xE6\x97\xA5\xE6\x9C\xAC", "\x93\xFA\x96\x7B"},
    // A second byte that is ASCII, and Windows' "\" rather than a yen sign.
    {"ShiftJisAsciiSecondByte", 932, "\xE8\xA1\xA8\\", "\x95\x5C\\"},
    {"KoreanHangul", 949, "\xED\x95\x9C", "\xC7\xD1"},
    {"Big5Chinese", 950, "\xE4\xB8\xAD", "\xA4\xA4"},
    {"ThaiLetter", 874, "\xE0\xB8\x81", "\xA1"},
    {"CyrillicW1251", 1251, "\xD0\x96", "\xC6"},
    {"Latin9Euro", 28605, "\xE2\x82\xAC", "\xA4"},
    {"Latin1Accent", 28591, "\xC3\xA9", "\xE9"},
    {"Utf8AsItIs", 65001, "\xC3\xA9", "\xC3\xA9"},
};

class CodePageText : public testing::TestWithParam<TextRow> {};

TEST_P(CodePageText, ReadAndWrittenBothWays) {
  const TextRow& row = GetParam();
  // Starting from "<" shows that both functions append to what is there rather than replace it.
  std::string read = "<";
  ASSERT_TRUE(append_code_page_as_utf8(row.code_page, row.bytes, read, BadBytes::kFail));
  EXPECT_EQ(read, std::string("<") + row.utf8);
  std::string written = "<";
  append_utf8_in_code_page(row.code_page, row.utf8, written);
  EXPECT_EQ(written, std::string("<") + row.bytes);
}

INSTANTIATE_TEST_SUITE_P(Characters, CodePageText, testing::ValuesIn(kTexts), row_name);

TEST(Windows1252, TheFiveBytesWithoutACharacterAreControlCharacters) {
  const std::string bytes = "\x81\x8D\x8F\x90\x9D";
  std::string read;
  // 1252 leaves 81, 8D, 8F, 90 and 9D without a character; they read as the C1 controls U+0081 and
  // so on, two UTF-8 bytes each, and write back to the same five bytes.
  ASSERT_TRUE(append_code_page_as_utf8(1252, bytes, read, BadBytes::kFail));
  EXPECT_EQ(read, "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D");
  std::string written;
  append_utf8_in_code_page(1252, read, written);
  EXPECT_EQ(written, bytes);
  // Only 1252 is mapped so: in 1250 the same control character is "?".
  std::string central;
  append_utf8_in_code_page(1250, "\xC2\x81", central);
  EXPECT_EQ(central, "?");
}

struct UnmappableRow {
  const char* name;
  uint32_t code_page;
  std::wstring wide;
  std::string bytes;
};

// Wide text a page cannot hold: a surrogate pair, or one wchar_t holding 0x1F600, gives a single
// "?", a lone surrogate also gives one, and a NUL inside the counted length is written as byte 0.
const UnmappableRow kUnmappable[] = {
    {"JapaneseInW1252", 1252, L"a\x65E5z\x00E9", "a?z\xE9"},
    {"EuroInLatin1", 28591, L"\x20AC", "?"},
    {"AccentInAscii", 20127, L"caf\x00E9", "caf?"},
    {"PairIsOneCharacter", 936, L"x\xD83D\xDE00y", "x?y"},
    {"WholeCodePointIsOneCharacter", 936, std::wstring(1, wchar_t(0x1F600)), "?"},
    {"LoneSurrogate", 1252,
     L"a\xD800"
     L"b",
     "a?b"},
    {"NulKept", 1252, std::wstring(L"a\0\x00E9", 3), std::string("a\0\xE9", 3)},
};

class CodePageUnmappable : public testing::TestWithParam<UnmappableRow> {};

TEST_P(CodePageUnmappable, WrittenAsOneQuestionMark) {
  const UnmappableRow& row = GetParam();
  std::string written;
  append_wide_in_code_page(row.code_page, row.wide.data(), row.wide.size(), written);
  EXPECT_EQ(written, row.bytes);
}

INSTANTIATE_TEST_SUITE_P(Characters, CodePageUnmappable, testing::ValuesIn(kUnmappable), row_name);

TEST(CodePageWide, LongTextKeepsPairsAcrossItsSlices) {
  // A pair at every slice boundary the writer might choose.
  std::wstring wide;
  // 3000 units alternate "é" with a pair: 1500 pairs, so the GBK bytes must hold exactly 1500
  // question marks, one per pair.
  for (int i = 0; i < 3000; ++i) wide += i % 2 ? L"\xD83D\xDE00" : L"\x00E9";
  std::string written;
  append_wide_in_code_page(65001, wide.data(), wide.size(), written);
  std::string gbk;
  append_wide_in_code_page(936, wide.data(), wide.size(), gbk);
  size_t marks = 0;
  for (char c : gbk) marks += c == '?' ? 1 : 0;
  EXPECT_EQ(marks, 1500u) << "each pair is one character, never two halves";
}

struct BadRow {
  const char* name;
  uint32_t code_page;
  std::string bytes;
  const char* replaced;
};

// Broken input per page; the overlong C0 AF gives two U+FFFD, one per byte, while a sequence cut
// at the end gives one.
const BadRow kBad[] = {
    {"ShiftJisCutAtTheEnd", 932, "ab\x81", "ab\xEF\xBF\xBD"},
    {"ShiftJisNoSuchByte", 932,
     "a\x80"
     "b",
     "a\xEF\xBF\xBD"
     "b"},
    {"AsciiHighByte", 20127, "a\xE9", "a\xEF\xBF\xBD"},
    {"Utf8Overlong", 65001,
     "a\xC0\xAF"
     "b",
     "a\xEF\xBF\xBD\xEF\xBF\xBD"
     "b"},
    {"Utf8CutAtTheEnd", 65001, "a\xE2\x82", "a\xEF\xBF\xBD"},
    {"GreekUndefined", 1253, "\xAA", "\xEF\xBF\xBD"},
};

class CodePageBadBytes : public testing::TestWithParam<BadRow> {};

// Page text fails whole; request text keeps the rest and marks each fault.
TEST_P(CodePageBadBytes, FailOrReplace) {
  const BadRow& row = GetParam();
  std::string strict = "kept";
  // With kFail the read returns false and leaves the output exactly as it was.
  EXPECT_FALSE(append_code_page_as_utf8(row.code_page, row.bytes, strict, BadBytes::kFail));
  EXPECT_EQ(strict, "kept");
  std::string lossy;
  // With kReplace the same bytes succeed, appending the good text with U+FFFD (EF BF BD) at each
  // fault.
  EXPECT_TRUE(append_code_page_as_utf8(row.code_page, row.bytes, lossy, BadBytes::kReplace));
  EXPECT_EQ(lossy, row.replaced);
}

INSTANTIATE_TEST_SUITE_P(Bytes, CodePageBadBytes, testing::ValuesIn(kBad), row_name);

TEST(CodePageBadBytes, AnUnacceptedCodePageConvertsNothing) {
  std::string out = "kept";
  // A refused page converts nothing even when kReplace would allow bad bytes.
  EXPECT_FALSE(append_code_page_as_utf8(437, "abc", out, BadBytes::kReplace));
  EXPECT_EQ(out, "kept");
}

// Conversions on several threads at once each use their own converters.
TEST(CodePageThreads, ThreadsConvertAtOnce) {
  std::vector<std::thread> threads;
  // One counter per thread, indexed by t, so no two threads write the same element.
  std::vector<int> right(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &right] {
      for (int i = 0; i < 200; ++i) {
        std::string bytes, text;
        // Odd threads use 932 and even ones 936, each round-tripping "中" 200 times, so both
        // converters are in use at once.
        append_utf8_in_code_page(t % 2 ? 932 : 936, "\xE4\xB8\xAD", bytes);
        if (append_code_page_as_utf8(t % 2 ? 932 : 936, bytes, text, BadBytes::kFail) && text == "\xE4\xB8\xAD")
          ++right[static_cast<size_t>(t)];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Each thread must have got all 200 round trips right.
  for (int count : right) EXPECT_EQ(count, 200);
}

}  // namespace
}  // namespace ombrisa
