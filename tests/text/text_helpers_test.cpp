#include "text/text_helpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "runtime/runtime_test_support.h"

namespace ombrisa {
namespace {

// U+1F600 as UTF-8: one four-byte sequence, two UTF-16 units.
const char kGrin[] = "\xF0\x9F\x98\x80";

TEST(MultibyteToWide, SurrogatePairSizingAndCapacity) {
  EXPECT_EQ(multibyte_to_wide(65001, 0, kGrin, -1, nullptr, 0), 3);

  wchar_t dst[4] = {L'x', L'x', L'x', L'x'};
  EXPECT_EQ(multibyte_to_wide(65001, 0, kGrin, -1, dst, 2), 0);
  EXPECT_EQ(dst[0], L'x');  // nothing written on a too-small buffer

  EXPECT_EQ(multibyte_to_wide(65001, 0, kGrin, -1, dst, 3), 3);
  EXPECT_EQ(dst[0], wchar_t(0xD83D));
  EXPECT_EQ(dst[1], wchar_t(0xDE00));
  EXPECT_EQ(dst[2], 0);

  wchar_t exact[3] = {L'x', L'x', L'x'};
  EXPECT_EQ(multibyte_to_wide(65001, 0, kGrin, 4, exact, 3), 2);
  EXPECT_EQ(exact[2], L'x');  // explicit length: no terminator

  EXPECT_EQ(multibyte_to_wide(65001, 0, nullptr, -1, nullptr, 0), 0);
}

TEST(MultibyteToWide, MalformedUtf8FailsWithoutThrowing) {
  const char* cases[] = {
      "a\xC3",             // cut off at the end
      "ok\xE2\x82",        // cut off three-byte sequence
      "\xED\xA0\x80",      // encoded surrogate
      "\xC0\xAF",          // overlong
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\x80",              // stray continuation
      "\xFF",              // bad lead
  };
  for (const char* c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c)));
    EXPECT_EQ(multibyte_to_wide(65001, 0, c, -1, nullptr, 0), 0);
    EXPECT_EQ(utf8_to_wide(c), L"");
  }
}

TEST(MultibyteToWide, ExplicitLengthKeepsEmbeddedNul) {
  const char text[] = {'a', '\0', 'b'};
  wchar_t out[3];
  ASSERT_EQ(multibyte_to_wide(65001, 0, text, 3, out, 3), 3);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], L'b');
  // A single-byte code page stops at the NUL.
  EXPECT_EQ(multibyte_to_wide(437, 0, text, 3, nullptr, 0), 1);
}

TEST(SingleByteCodePages, MapBytesOneToOneAnd1252ThroughItsConverter) {
  const char bytes[] = "\x41\x80\x93\xE9";
  std::wstring latin(4, L'\0');
  ASSERT_EQ(multibyte_to_wide(28591, 0, bytes, 4, latin.data(), 4), 4);
  EXPECT_EQ(latin, (std::wstring{L'A', wchar_t(0x80), wchar_t(0x93), wchar_t(0xE9)}));
  std::wstring win(4, L'\0');
  ASSERT_EQ(multibyte_to_wide(1252, 0, bytes, 4, win.data(), 4), 4);
  EXPECT_EQ(win, (std::wstring{L'A', wchar_t(0x20AC), wchar_t(0x201C), wchar_t(0xE9)}));

  char back[4];
  ASSERT_EQ(wide_to_multibyte(1252, 0, win.data(), 4, back, 4, nullptr, nullptr), 4);
  EXPECT_EQ(std::string(back, 4), std::string(bytes, 4));
  // A character the code page cannot hold fails the whole conversion.
  const wchar_t too_wide[] = {L'a', wchar_t(0x4E2D), 0};
  EXPECT_EQ(wide_to_multibyte(28591, 0, too_wide, -1, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_EQ(wide_to_multibyte(1252, 0, too_wide, -1, nullptr, 0, nullptr, nullptr), 0);
}

TEST(WideToUtf8, BothFormsOfASupplementaryCharacterEncodeAlike) {
  EXPECT_EQ(wide_to_utf8(std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}), kGrin);
  EXPECT_EQ(wide_to_utf8(std::wstring{wchar_t(0x1F600)}), kGrin);
  EXPECT_EQ(wide_to_utf8(L"caf\u00E9"), "caf\xC3\xA9");
  // Lone surrogates and values beyond Unicode are not encodable.
  EXPECT_EQ(wide_to_utf8(std::wstring{L'a', wchar_t(0xD800)}), "");
  EXPECT_EQ(wide_to_utf8(std::wstring{wchar_t(0xDC00), L'a'}), "");
  EXPECT_EQ(wide_to_utf8(std::wstring{wchar_t(0x110000)}), "");
  // The text ends at its first 0.
  EXPECT_EQ(wide_to_utf8(std::wstring{L'a', 0, L'b'}), "a");
  EXPECT_EQ(utf8_to_wide(std::string("ab\0cd", 5)), L"ab");
}

TEST(WideToUtf8, RunsOfAsciiBetweenOtherCharacters) {
  EXPECT_EQ(wide_to_utf8(L"a<b>\u00e9xyz\u4e2d!"), "a<b>\xC3\xA9xyz\xE4\xB8\xAD!");
  EXPECT_EQ(wide_to_utf8(std::wstring{wchar_t(0x1F600), L'o', L'k'}), kGrin + std::string("ok"));
  // A counted text keeps its NULs; a failure leaves what was there.
  std::string out = "pre";
  const wchar_t with_nul[] = {L'a', 0, L'b', wchar_t(0xE9)};
  EXPECT_TRUE(append_wide_as_utf8(out, with_nul, 4));
  EXPECT_EQ(out, std::string("prea\0b\xC3\xA9", 8));
  const wchar_t broken[] = {L'x', L'y', wchar_t(0xD800), L'z'};
  EXPECT_FALSE(append_wide_as_utf8(out, broken, 4));
  EXPECT_EQ(out, std::string("prea\0b\xC3\xA9", 8));
}

// ASCII is copied in runs of several characters at a time: a character that
// is not ASCII ends a run wherever it stands in it, and a counted text keeps
// a NUL wherever it stands.
TEST(WideToUtf8, OtherCharacterAtEachPlaceOfARun) {
  struct Row {
    const char* name;
    wchar_t c;
    const char* utf8;  // null: the text cannot be encoded
  };
  const Row rows[] = {
      {"nul", L'\0', ""},  // written as one byte 0 (counted below)
      {"delete, the last ascii", wchar_t(0x7F), "\x7F"},
      {"first two-byte", wchar_t(0x80), "\xC2\x80"},
      {"e acute", wchar_t(0xE9), "\xC3\xA9"},
      {"cjk", wchar_t(0x4E2D), "\xE4\xB8\xAD"},
      {"supplementary", wchar_t(0x1F600), kGrin},
      {"lone surrogate", wchar_t(0xDC00), nullptr},
      {"beyond unicode", wchar_t(0x110000), nullptr},
      {"negative as a signed value", static_cast<wchar_t>(-2), nullptr},
  };
  for (const Row& row : rows) {
    for (size_t length : {1u, 8u, 9u, 16u, 17u, 24u, 33u, 41u}) {
      for (size_t at = 0; at < length; ++at) {
        std::wstring text;
        std::string expected = "pre";
        for (size_t i = 0; i < length; ++i) {
          const wchar_t ascii = wchar_t(L'a' + i % 26);
          text.push_back(i == at ? row.c : ascii);
          if (i == at)
            expected += row.c == 0 ? std::string(1, '\0') : std::string(row.utf8 ? row.utf8 : "");
          else
            expected.push_back(char(ascii));
        }
        std::string out = "pre";
        const bool ok = append_wide_as_utf8(out, text.data(), text.size());
        EXPECT_EQ(ok, row.utf8 != nullptr) << row.name << " at " << at << " of " << length;
        EXPECT_EQ(out, row.utf8 ? expected : "pre") << row.name << " at " << at << " of " << length;
        // The writer's conversion writes every character, one it cannot
        // encode as U+FFFD.
        std::string lossy = "pre";
        append_wide_as_utf8_lossy(lossy, text.data(), text.size());
        const size_t cut = expected.size() - (length - at - 1);
        std::string lossy_expected = expected;
        if (!row.utf8) lossy_expected.insert(cut, "\xEF\xBF\xBD");
        EXPECT_EQ(lossy, lossy_expected) << row.name << " at " << at << " of " << length;
      }
    }
  }
}

// The writer's conversion keeps a NUL wherever it stands and reads on past
// it: a lone surrogate after it is U+FFFD, and a high surrogate just before
// it is not joined across it.
TEST(WideToUtf8, LossyKeepsNulsAndReplacesLoneSurrogates) {
  struct Row {
    const char* name;
    wchar_t before;    // the character before the NUL; 0: a letter like the others
    const char* utf8;  // how it is written
  };
  const Row rows[] = {
      {"ascii", 0, nullptr},
      {"e acute", wchar_t(0xE9), "\xC3\xA9"},
      {"supplementary", wchar_t(0x1F600), kGrin},
      {"high surrogate cut by the nul", wchar_t(0xD83D), "\xEF\xBF\xBD"},
  };
  for (const Row& row : rows) {
    for (size_t length : {1u, 8u, 9u, 16u, 17u, 24u, 33u, 41u}) {
      for (size_t at = 0; at < length; ++at) {
        std::wstring text;
        std::string expected = "pre";
        for (size_t i = 0; i < length; ++i) {
          const wchar_t ascii = wchar_t(L'a' + i % 26);
          if (i == at) {
            text.push_back(L'\0');
            expected.push_back('\0');
          } else if (i == at + 1) {
            text.push_back(wchar_t(0xDC00));
            expected += "\xEF\xBF\xBD";
          } else if (row.before && i + 1 == at) {
            text.push_back(row.before);
            expected += row.utf8;
          } else {
            text.push_back(ascii);
            expected.push_back(char(ascii));
          }
        }
        std::string out = "pre";
        append_wide_as_utf8_lossy(out, text.data(), text.size());
        EXPECT_EQ(out, expected) << row.name << " nul at " << at << " of " << length;
      }
    }
  }
}

// Pieces handed over unjoined give what their join gives: a NUL in any piece
// is written and the text goes on, a surrogate pair split between pieces
// (even with an empty piece between) is one character, and a surrogate
// without its other half is U+FFFD wherever it stands.
TEST(WideToUtf8, JoinedPiecesGiveWhatTheirJoinGives) {
  const std::wstring slices(2100, L'x');  // crosses the converter's slices
  struct Row {
    const char* name;
    std::vector<std::wstring> pieces;
    std::string utf8;  // what is added; empty for the long rows (checked against the join)
  };
  const std::wstring grin_high(1, wchar_t(0xD83D)), grin_low(1, wchar_t(0xDE00));
  const std::string fffd = "\xEF\xBF\xBD";
  const Row rows[] = {
      {"texts", {L"<li>", L"a\u00E9", L"</li>"}, "<li>a\xC3\xA9</li>"},
      {"empty pieces", {L"", L"a", L"", L"b", L""}, "ab"},
      {"nothing", {L"", L""}, ""},
      {"nul in the middle piece", {L"a", std::wstring(L"b\0c", 3), L"d"}, std::string("ab\0cd", 5)},
      {"nul at a piece's start", {L"a", std::wstring(L"\0c", 2), L"d"}, std::string("a\0cd", 4)},
      {"nul before a lone surrogate", {L"a", std::wstring(L"\0", 1), grin_low}, std::string("a\0", 2) + fffd},
      {"pair split between pieces", {L"a", grin_high, grin_low + L"b"}, "a" + std::string(kGrin) + "b"},
      {"pair split around an empty piece", {grin_high, L"", grin_low}, kGrin},
      {"two highs then a low", {grin_high, grin_high, grin_low}, fffd + kGrin},
      {"high surrogate then a nul", {grin_high, std::wstring(L"\0", 1)}, fffd + std::string(1, '\0')},
      {"lone high surrogate last", {L"a", grin_high}, "a" + fffd},
      {"lone low surrogate first", {grin_low, L"a"}, fffd + "a"},
      {"lone surrogate after long text", {slices, L"b", grin_low}, ""},
      {"long pieces", {slices, L"\u4E2D", slices}, ""},
  };
  for (const Row& row : rows) {
    std::wstring joined;
    std::vector<std::wstring_view> views;
    for (const std::wstring& piece : row.pieces) {
      joined += piece;
      views.emplace_back(piece);
    }
    std::string whole = "pre";
    append_wide_as_utf8_lossy(whole, joined.data(), joined.size());
    std::string out = "pre";
    append_joined_wide_as_utf8_lossy(out, views.data(), views.size());
    EXPECT_EQ(out, whole) << row.name;
    if (!row.utf8.empty() || joined.empty()) {
      EXPECT_EQ(out, "pre" + row.utf8) << row.name;
    }
  }
}

// Long texts are converted a slice of bytes at a time: a character of any
// length just before, across and after a slice's end, a NUL there, and a
// failure after whole slices were taken, which still leaves what was there.
TEST(WideToUtf8, CharactersAtTheEndsOfSlices) {
  struct Row {
    const char* name;
    wchar_t c;
    const char* utf8;  // null: the text cannot be encoded
  };
  const Row rows[] = {
      {"ascii", L'z', "z"},
      {"e acute", wchar_t(0xE9), "\xC3\xA9"},
      {"cjk", wchar_t(0x4E2D), "\xE4\xB8\xAD"},
      {"supplementary", wchar_t(0x1F600), kGrin},
      {"nul", L'\0', ""},
      {"lone surrogate", wchar_t(0xDC00), nullptr},
  };
  for (const Row& row : rows) {
    for (size_t at : {1019u, 1020u, 1021u, 1022u, 1023u, 1024u, 1025u, 2047u, 2048u, 2049u, 5000u}) {
      std::wstring text(5003, L'a');
      text[at] = row.c;
      std::string counted = "pre" + std::string(at, 'a') + (row.c == 0 ? std::string(1, '\0') : "");
      if (row.c != 0 && row.utf8) counted += row.utf8;
      counted += std::string(text.size() - at - 1, 'a');
      std::string out = "pre";
      EXPECT_EQ(append_wide_as_utf8(out, text.data(), text.size()), row.utf8 != nullptr) << row.name << " at " << at;
      EXPECT_EQ(out, row.utf8 ? counted : "pre") << row.name << " at " << at;
      std::string lossy = "pre";
      append_wide_as_utf8_lossy(lossy, text.data(), text.size());
      std::string lossy_expected = counted;
      if (!row.utf8) lossy_expected.insert(3 + at, "\xEF\xBF\xBD");
      EXPECT_EQ(lossy, lossy_expected) << row.name << " at " << at;
    }
  }
}

// Text whose characters take more than one byte each outgrows the room made
// for one byte per character, possibly many times over.
TEST(WideToUtf8, TextLongerInUtf8ThanInCharacters) {
  struct Row {
    const char* name;
    std::wstring unit;
    std::string utf8;
  };
  const Row rows[] = {
      {"two-byte letters", L"\u00e9", "\xC3\xA9"},
      {"three-byte letters", L"\u4e2d", "\xE4\xB8\xAD"},
      {"supplementary characters", std::wstring{wchar_t(0x1F600)}, kGrin},
      {"surrogate pairs", std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}, kGrin},
      {"mixed with ascii", L"a\u4e2d", "a\xE4\xB8\xAD"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (int count : {1, 7, 1000}) {
      std::wstring text;
      std::string expected = "pre";
      for (int i = 0; i < count; ++i) {
        text += row.unit;
        expected += row.utf8;
      }
      std::string out = "pre";
      EXPECT_TRUE(append_wide_as_utf8(out, text.data(), text.size()));
      EXPECT_EQ(out, expected) << count;
      // A failure at the very end, after the growth, still leaves what was there.
      text.push_back(wchar_t(0xDC00));
      out = "pre";
      EXPECT_FALSE(append_wide_as_utf8(out, text.data(), text.size()));
      EXPECT_EQ(out, "pre") << count;
    }
  }
}

TEST(Utf8ToWideLossy, ReplacesEachMaximalIllFormedSubsequence) {
  struct Case {
    std::string in;
    std::wstring out;
  } cases[] = {
      {"abc", L"abc"},
      {"a\xC3", L"a\uFFFD"},
      {"\xE2\x82z", L"\uFFFDz"},                // one replacement for the cut prefix
      {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},  // surrogate lead refuses its second byte
      {"\xF0\x9F\x98\x80!", std::wstring{wchar_t(0xD83D), wchar_t(0xDE00), L'!'}},
      {"\xFF\xFE", L"\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    EXPECT_EQ(utf8_to_wide_lossy(c.in), c.out);
  }
}

TEST(ReadFileBytes, RegularFilesOnly) {
  TempDir dir;
  std::string empty = dir.write("empty.txt", "");
  std::string data = dir.write("data.bin", std::string("x\0y", 3));
  std::string out = "keep";
  EXPECT_EQ(read_file_bytes(empty, out), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(read_file_bytes(data, out), 0);
  EXPECT_EQ(out, std::string("x\0y", 3));

  out = "keep";
  EXPECT_EQ(read_file_bytes(dir.path(), out), -1);
  EXPECT_EQ(read_file_bytes(dir.path() + "/missing", out), -1);
  std::string fifo = dir.path() + "/pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(read_file_bytes(fifo, out), -1);  // must not block on the open
  EXPECT_EQ(out, "keep");
}

TEST(SmallTextHelpers, TrimLowerHex) {
  EXPECT_EQ(trim(" \t\r\n\v\fa b\f "), "a b");
  EXPECT_EQ(trim("  \n"), "");
  EXPECT_EQ(trim("\xA0x\x85"), "\xA0x\x85");
  EXPECT_EQ(ascii_lower("AbC\xC4Z"), "abc\xC4z");

  struct {
    int32_t hr;
    const char* text;
  } hr_cases[] = {
      {0, "0x0"}, {1, "0x1"}, {int32_t(0x80004005u), "0x80004005"}, {2147483647, "0x7FFFFFFF"}, {-1, "0xFFFFFFFF"}};
  for (const auto& c : hr_cases) EXPECT_EQ(hresult_hex(c.hr), c.text);
  EXPECT_EQ(format_hex(0), "0");
  EXPECT_EQ(format_hex(255), "FF");
  EXPECT_EQ(format_hex(0xDEADBEEF), "DEADBEEF");
}

TEST(Utf8Cut, NeverEndsInsideASequence) {
  const std::string text =
      "ab\xC3\xA9"
      "c\xF0\x9F\x98\x80";  // a b é c 😀
  struct {
    size_t max;
    size_t expect;
  } cases[] = {{0, 0}, {2, 2}, {3, 2}, {4, 4}, {5, 5}, {6, 5}, {8, 5}, {9, 9}, {20, 9}};
  for (const auto& c : cases) EXPECT_EQ(utf8_cut_length(text.data(), text.size(), c.max), c.expect) << c.max;
  EXPECT_EQ(utf8_cut(text, 3), "ab");
}

TEST(EscapeLogText, ControlBytesBecomePercentHex) {
  EXPECT_EQ(escape_log_text("a\r\nb\x7F\t\xC3\xA9"), "a%0D%0Ab%7F%09\xC3\xA9");
}

// ASCII is widened sixteen bytes a step: the run ends at the first byte of
// 0x80 or more wherever it falls, NULs and the tail past the last step
// included, and never writes past what it counted.
TEST(WidenAsciiRun, StopsAtTheFirstByteOutsideAscii) {
  for (size_t length : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 40u}) {
    for (size_t at = 0; at <= length; ++at) {
      std::string text;
      for (size_t i = 0; i < length; ++i) text.push_back(i == at ? '\xC3' : i % 5 == 0 ? '\0' : char('a' + i % 26));
      std::wstring out(length + 1, L'#');
      const size_t done = widen_ascii_run(text.data(), text.size(), out.data());
      SCOPED_TRACE("high byte at " + std::to_string(at) + " of " + std::to_string(length));
      ASSERT_EQ(done, std::min(at, length));
      for (size_t i = 0; i < done; ++i) EXPECT_EQ(out[i], wchar_t(static_cast<unsigned char>(text[i]))) << i;
      EXPECT_EQ(out[done], L'#');
    }
  }
}

TEST(HoldsPrefixed, FindsAPrefixFollowedByOneOfTheEndings) {
  struct Row {
    const char* name;
    const char* text;
    bool held;
  } rows[] = {
      {"whole text", "ombrisa_phase_timing=1", true},
      {"second ending", "a=1&ombrisa_engine_timing=1&b=2", true},
      {"prefix first without an ending", "ombrisa_x=1&ombrisa_ombrisa_engine_timing=1", true},
      {"ending cut by the end", "ombrisa_engine_timing=", false},
      {"other value", "ombrisa_phase_timing=0", false},
      {"ending without the prefix", "phase_timing=1", false},
      {"empty", "", false},
      {"null", nullptr, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(holds_prefixed(row.text, "ombrisa_", {"phase_timing=1", "engine_timing=1"}), row.held);
  }
}

}  // namespace
}  // namespace ombrisa
