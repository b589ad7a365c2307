#include <gtest/gtest.h>

#include <malloc.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include "kel.h"
#include "row_name.h"

namespace {

uint64_t length_field(BSTR s) {
  uint64_t n;
  std::memcpy(&n, reinterpret_cast<char*>(s) - 8, 8);
  return n;
}

TEST(BstrAllocation, TextStringsCarryTheirLengthAndTerminator) {
  BSTR empty = SysAllocString(L"");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty), 0u);
  EXPECT_EQ(empty[0], L'\0');
  SysFreeString(empty);

  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  SysFreeString(nullptr);

  BSTR abcd = SysAllocString(L"abcd");
  EXPECT_EQ(length_field(abcd), 4u);
  EXPECT_EQ(SysStringLen(abcd), 4u);
  EXPECT_EQ(SysStringByteLen(abcd), 4u);  // the stored number, not bytes
  EXPECT_EQ(abcd[4], L'\0');
  SysFreeString(abcd);
}

TEST(BstrAllocation, AllocLenKeepsEmbeddedNulsAndTerminates) {
  const wchar_t src[] = {L'a', L'\0', L'b'};
  BSTR s = SysAllocStringLen(src, 3);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 3u);
  EXPECT_EQ(s[0], L'a');
  EXPECT_EQ(s[1], L'\0');
  EXPECT_EQ(s[2], L'b');
  EXPECT_EQ(s[3], L'\0');
  SysFreeString(s);

  BSTR unset = SysAllocStringLen(nullptr, 5);
  ASSERT_NE(unset, nullptr);
  EXPECT_EQ(SysStringLen(unset), 5u);
  EXPECT_EQ(unset[0], L'\0');
  EXPECT_EQ(unset[5], L'\0');
  SysFreeString(unset);
}

// A large unset text is cleared by handing its pages back to the kernel: it
// must still read as zero where a freed block of the same size, full of
// characters, lay just before (allocators reuse such blocks), at the edges
// that share a page with other data above all.
TEST(BstrAllocation, LargeUnsetTextReadsClearWhereAFreedTextLay) {
  for (unsigned int count : {(1u << 20) / 2 - 5, (1u << 20) + 3, 3u * (1u << 20) + 1}) {
    SCOPED_TRACE(count);
    BSTR used = SysAllocStringLen(nullptr, count);
    ASSERT_NE(used, nullptr);
    std::wmemset(used, L'\xABCD', count);
    SysFreeString(used);
    BSTR unset = SysAllocStringLen(nullptr, count);
    ASSERT_NE(unset, nullptr);
    EXPECT_EQ(SysStringLen(unset), count);
    size_t nonzero = 0;
    for (unsigned int i = 0; i <= count; ++i) nonzero += unset[i] != L'\0';
    EXPECT_EQ(nonzero, 0u);
    SysFreeString(unset);
  }
}

TEST(BstrAllocation, ByteStringsCountBytesAndStayReadableByWcslen) {
  const char bytes[] = {'a', 'b', 'c', 'd', 'e', 'f', 'g'};
  BSTR s = SysAllocStringByteLen(bytes, 7);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(static_cast<uint32_t>(length_field(s)), 7u);  // the low half; the high half marks bytes
  EXPECT_EQ(SysStringByteLen(s), 7u);
  EXPECT_EQ(SysStringLen(s), 7u);
  EXPECT_EQ(std::memcmp(s, bytes, 7), 0);
  // A reader that measures with wcslen stops inside the block (ASan checks).
  EXPECT_LE(std::wcslen(s), 2u);
  SysFreeString(s);
}

// Makes four rounds of texts of every length up to `longest` onto `made`
// (the caller frees them): each must get a block that holds all of it and
// read back as written once all are made.
void make_texts_of_every_length(unsigned int longest, std::vector<BSTR>& made) {
  for (unsigned int round = 0; round < 4; ++round)
    for (unsigned int n = 0; n <= longest; ++n) {
      std::wstring text(n, static_cast<wchar_t>(L'A' + (made.size() % 50)));
      BSTR s = SysAllocStringLen(text.c_str(), n);
      ASSERT_NE(s, nullptr);
      EXPECT_GE(malloc_usable_size(reinterpret_cast<char*>(s) - 8), 8 + sizeof(wchar_t) * (n + 1)) << "length " << n;
      made.push_back(s);
    }
  for (std::size_t i = 0; i < made.size(); ++i) {
    const unsigned int n = static_cast<unsigned int>(i % (longest + 1));
    ASSERT_EQ(SysStringLen(made[i]), n) << "text " << i;
    EXPECT_EQ(std::wstring(made[i], n), std::wstring(n, static_cast<wchar_t>(L'A' + (i % 50)))) << "text " << i;
  }
}

// Freed short texts are kept per thread and handed out again: every text
// must get a block that holds all of it, and no block may go to two living
// texts. Blocks of every size are freed first, then texts of every length
// are made and filled, and each must read back as written.
TEST(BstrAllocation, KeptBlocksHoldTheWholeTextAndServeOneTextEach) {
  constexpr unsigned int kLongest = 80;  // past the largest kept block
  std::vector<BSTR> freed;
  for (unsigned int round = 0; round < 3; ++round)
    for (unsigned int n = 0; n <= kLongest; ++n) freed.push_back(SysAllocStringLen(nullptr, n));
  for (BSTR s : freed) SysFreeString(s);

  std::vector<BSTR> made;
  ASSERT_NO_FATAL_FAILURE(make_texts_of_every_length(kLongest, made));
  for (std::size_t i = 0; i < made.size(); ++i) EXPECT_EQ(made[i][i % (kLongest + 1)], L'\0') << "text " << i;
  for (BSTR s : made) SysFreeString(s);

  // A long text's block is not kept for short ones (it would hold its memory).
  for (unsigned int n : {70u, 1000u, 100000u}) {
    SysFreeString(SysAllocStringLen(std::wstring(n, L'x').c_str(), n));
    BSTR shortText = SysAllocStringLen(L"sixty", 5);
    BSTR longest = SysAllocStringLen(std::wstring(60, L'y').c_str(), 60);
    EXPECT_LT(malloc_usable_size(reinterpret_cast<char*>(shortText) - 8), 512u) << "after a text of " << n;
    EXPECT_LT(malloc_usable_size(reinterpret_cast<char*>(longest) - 8), 512u) << "after a text of " << n;
    SysFreeString(shortText);
    SysFreeString(longest);
  }
}

// Each way a text comes to be freed: its block is filed by what its length
// field tells, so a text grown in place, grown into a block with room, moved
// off a shared block or made as bytes must still leave a block that holds
// every text handed it afterwards.
struct FreedTextCase {
  const char* name;
  // Makes the text to free from `n` characters of `text`; may free others
  // made on the way.
  BSTR (*make)(const wchar_t* text, unsigned int n);
};

void PrintTo(const FreedTextCase& c, std::ostream* os) { *os << c.name; }

HRESULT append_run(BSTR* s, const wchar_t* run, unsigned int length) { return SysAppendRuns(s, &run, &length, 1); }

class BlocksOfFreedTexts : public testing::TestWithParam<FreedTextCase> {};

TEST_P(BlocksOfFreedTexts, HoldEveryTextMadeAfterwards) {
  constexpr unsigned int kLongest = 140;  // past the largest kept block
  const std::wstring source(kLongest + 8, L'q');
  std::vector<BSTR> freed;
  for (unsigned int round = 0; round < 3; ++round)
    for (unsigned int n = 0; n <= kLongest; ++n) {
      BSTR s = GetParam().make(source.c_str(), n);
      ASSERT_NE(s, nullptr) << "length " << n;
      freed.push_back(s);
    }
  for (BSTR s : freed) SysFreeString(s);

  std::vector<BSTR> made;
  ASSERT_NO_FATAL_FAILURE(make_texts_of_every_length(kLongest, made));
  for (BSTR s : made) SysFreeString(s);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BlocksOfFreedTexts,
    testing::Values(FreedTextCase{"made_unset",
                                  [](const wchar_t*, unsigned int n) { return SysAllocStringLen(nullptr, n); }},
                    FreedTextCase{"made_unfilled_then_written",
                                  [](const wchar_t* text, unsigned int n) {
                                    BSTR s = SysAllocStringUnfilled(n);
                                    if (s) std::wmemcpy(s, text, n);
                                    return s;
                                  }},
                    FreedTextCase{"grown_by_one_character",
                                  [](const wchar_t* text, unsigned int n) {
                                    BSTR s = SysAllocStringLen(text, n);
                                    append_run(&s, text, 1);
                                    return s;
                                  }},
                    FreedTextCase{"grown_by_four_characters",
                                  [](const wchar_t* text, unsigned int n) {
                                    BSTR s = SysAllocStringLen(text, n);
                                    append_run(&s, text, 4);
                                    return s;
                                  }},
                    FreedTextCase{"unset_then_grown",
                                  [](const wchar_t* text, unsigned int n) {
                                    BSTR s = SysAllocStringLen(nullptr, n);
                                    append_run(&s, text, 3);
                                    return s;
                                  }},
                    FreedTextCase{"made_with_room_and_filled",
                                  [](const wchar_t* text, unsigned int n) {
                                    BSTR s = SysAllocStringLenRoom(text, n / 2, n - n / 2);
                                    append_run(&s, text, n - n / 2);
                                    return s;
                                  }},
                    FreedTextCase{"grown_off_a_shared_block",
                                  [](const wchar_t* text, unsigned int n) {
                                    BSTR shared = SysAllocStringLen(text, n);
                                    BSTR own = SysHoldString(shared);
                                    append_run(&own, text, 2);
                                    SysFreeString(shared);
                                    return own;
                                  }},
                    FreedTextCase{"byte_string",
                                  [](const wchar_t*, unsigned int n) { return SysAllocStringByteLen(nullptr, n); }},
                    FreedTextCase{"byte_string_grown",
                                  [](const wchar_t* text, unsigned int n) {
                                    VARIANT target;
                                    VariantInit(&target);
                                    target.vt = VT_BSTR;
                                    target.bstrVal = SysAllocStringByteLen("abcdefghijklmnopqrstuvwxyz", n % 27);
                                    VARIANT right;
                                    VariantInit(&right);
                                    right.vt = VT_BSTR;
                                    right.bstrVal = SysAllocStringLen(text, n);
                                    EXPECT_EQ(VarCatAppend(&target, &right), S_OK);
                                    VariantClear(&right);
                                    return target.bstrVal;
                                  }}),
    row_name);

// A text made unfilled has its length and terminator from the start; what
// the caller writes is what it reads, from an empty text to one past every
// kept block's size.
TEST(BstrAllocation, UnfilledTextHoldsWhatIsWrittenIntoIt) {
  for (unsigned int n : {0u, 1u, 7u, 15u, 140u, 5000u}) {
    BSTR s = SysAllocStringUnfilled(n);
    ASSERT_NE(s, nullptr) << "length " << n;
    EXPECT_EQ(SysStringLen(s), n) << "length " << n;
    EXPECT_EQ(s[n], L'\0') << "length " << n;
    const std::wstring text(n, L'z');
    std::wmemcpy(s, text.data(), n);
    EXPECT_EQ(std::wstring(s), text) << "length " << n;
    SysFreeString(s);
  }
}

// A thread that frees texts made elsewhere keeps their blocks until it ends;
// its end gives them back, and texts made afterwards on other threads are
// whole. (The sanitizer build frees directly and checks the same texts.)
TEST(BstrAllocation, TextsFreedOnAnEndingThreadLeaveOtherTextsWhole) {
  std::vector<BSTR> handed;
  for (unsigned int i = 0; i < 300; ++i) handed.push_back(SysAllocString(L"Item <12> & co"));
  for (int pass = 0; pass < 3; ++pass) {
    std::thread worker([&handed] {
      for (BSTR s : handed) SysFreeString(s);
      for (unsigned int i = 0; i < 100; ++i) SysFreeString(SysAllocString(L"made and freed here"));
    });
    worker.join();
    handed.clear();
    for (unsigned int i = 0; i < 300; ++i) handed.push_back(SysAllocString(L"Item <12> & co"));
    for (BSTR s : handed) ASSERT_EQ(std::wstring(s), L"Item <12> & co");
  }
  for (BSTR s : handed) SysFreeString(s);
}

TEST(BstrWrappers, BstrFromUtf8) {
  _bstr_t hello("h\xC3\xA9llo");
  ASSERT_NE(hello.GetBSTR(), nullptr);
  EXPECT_EQ(hello.length(), 5u);
  EXPECT_EQ(std::wstring(hello.c_str()), L"h\u00E9llo");

  _bstr_t bad("ok\xE2\x28");
  ASSERT_NE(bad.GetBSTR(), nullptr);  // invalid text gives the empty string
  EXPECT_EQ(bad.length(), 0u);

  _bstr_t none(static_cast<const char*>(nullptr));
  EXPECT_EQ(none.GetBSTR(), nullptr);

  _bstr_t astral("\xF0\x9F\x98\x80");
  EXPECT_EQ(astral.length(), 1u);
  EXPECT_EQ(astral.GetBSTR()[0], static_cast<wchar_t>(0x1F600));
}

TEST(BstrWrappers, StrToUtf8EncodesBothFormsOfAstralCharacters) {
  struct Case {
    std::vector<wchar_t> wide;
    std::string utf8;
  } cases[] = {
      {{L'a', L'b'}, "ab"},
      {{0xE9}, "\xC3\xA9"},
      {{0x20AC}, "\xE2\x82\xAC"},
      {{0x1F600}, "\xF0\x9F\x98\x80"},         // one wide character
      {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},  // a surrogate pair
      {{0xD83D, L'x'}, "\xED\xA0\xBDx"},       // a lone high surrogate stays 3 bytes
      {{0xDE00}, "\xED\xB8\x80"},              // a lone low surrogate
      {{0x10FFFF}, "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) {
    std::vector<wchar_t> text = c.wide;
    text.push_back(L'\0');
    _str_t s(text.data());
    ASSERT_NE(s.get(), nullptr);
    EXPECT_EQ(std::string(s.get()), c.utf8);
    EXPECT_EQ(utf32_utf8(nullptr, 0, text.data()), c.utf8.size() + 1);
  }
  _str_t none(static_cast<const wchar_t*>(nullptr));
  EXPECT_EQ(none.get(), nullptr);
}

TEST(Utf8Encoding, CutsAtWholeCharactersAndReportsTheFullSize) {
  struct Case {
    const wchar_t* in;
    size_t size;
    size_t result;
    std::string written;
  } cases[] = {
      {L"\u20AC", 3, 4, ""},     {L"\u20AC", 4, 4, "\xE2\x82\xAC"},
      {L"ab\u20AC", 5, 6, "ab"}, {L"ab\u20AC", 6, 6, "ab\xE2\x82\xAC"},
      {L"abc", 1, 4, ""},        {L"", 1, 1, ""},
  };
  for (const Case& c : cases) {
    char out[16];
    std::memset(out, 'Z', sizeof out);
    EXPECT_EQ(utf32_utf8(out, c.size, c.in), c.result) << c.size;
    EXPECT_EQ(std::string(out), c.written);
    EXPECT_EQ(out[c.size], 'Z') << "wrote past the buffer";
  }
  char out[4] = {'Z', 'Z', 'Z', 'Z'};
  EXPECT_EQ(utf32_utf8(out, 4, nullptr), 0u);
  EXPECT_EQ(out[0], '\0');
  EXPECT_EQ(utf32_utf8(nullptr, 0, nullptr), 0u);
}

// Decoding: valid, cut and malformed inputs in one table.
struct DecodeCase {
  const char* name;
  std::string in;
  size_t count;
  size_t result;
  std::vector<wchar_t> out;  // checked only when result != 0 and count != 0
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class Utf8Decoding : public testing::TestWithParam<DecodeCase> {};

TEST_P(Utf8Decoding, DecodesOrRejects) {
  const DecodeCase& c = GetParam();
  std::vector<wchar_t> out(c.count + 1, static_cast<wchar_t>(0x5A5A));
  EXPECT_EQ(utf8_utf32(c.count ? out.data() : nullptr, c.count, c.in.c_str()), c.result);
  if (c.result && c.count) {
    for (size_t i = 0; i < c.out.size(); ++i) EXPECT_EQ(out[i], c.out[i]) << i;
    EXPECT_EQ(out[c.count], static_cast<wchar_t>(0x5A5A)) << "wrote past the count";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Decoding,
    testing::Values(
        DecodeCase{"measure", "h\xC3\xA9llo", 0, 6, {}}, DecodeCase{"cut", "h\xC3\xA9llo", 3, 3, {L'h', 0xE9, 0}},
        DecodeCase{"exact", "h\xC3\xA9llo", 6, 6, {L'h', 0xE9, L'l', L'l', L'o', 0}},
        DecodeCase{"four_byte", "\xF0\x9F\x98\x80", 2, 2, {0x1F600, 0}},
        DecodeCase{"overlong_accepted", "\xC0\x80", 2, 2, {0, 0}},
        DecodeCase{"surrogate_accepted", "\xED\xA0\x80", 2, 2, {0xD800, 0}}, DecodeCase{"empty", "", 1, 1, {0}},
        DecodeCase{"stray_continuation", "\x80", 0, 0, {}}, DecodeCase{"lead_then_nul", "\xC3", 0, 0, {}},
        DecodeCase{"lead_then_ascii",
                   "\xC3"
                   "a",
                   0,
                   0,
                   {}},
        DecodeCase{"three_byte_cut", "\xE2\x82", 4, 0, {}},
        DecodeCase{"four_byte_bad_third", "\xF0\x9F\x28\x80", 4, 0, {}},
        DecodeCase{"lead_F8", "\xF8\x80\x80\x80\x80", 0, 0, {}}, DecodeCase{"lead_FF", "a\xFF", 4, 0, {}},
        DecodeCase{"bad_after_good", "abc\xE2\x28\xA1", 0, 0, {}}),
    row_name);

TEST(Utf16Conversion, WideningStopsAtHighSurrogatesAndNarrowingAt7FFF) {
  struct Case {
    std::vector<uint16_t> in;
    size_t result;
  } widen[] = {
      {{0xD83D, 0xDE00, 0}, 0},  // a high surrogate fails, even in a pair
      {{0xDE00, 0}, 2},          // a low surrogate passes unchanged
      {{L'a', 0xFFFF, 0}, 3},
  };
  for (auto& c : widen) {
    wchar_t out[8];
    EXPECT_EQ(utf16_utf32(out, 8, c.in.data()), c.result);
    if (c.result) {
      EXPECT_EQ(out[0], static_cast<wchar_t>(c.in[0]));
    }
  }
  struct NarrowCase {
    std::vector<wchar_t> in;
    size_t result;
  } narrow[] = {
      {{0x7FFF, 0}, 2},
      {{0x8000, 0}, 0},
      {{L'a', -1, 0}, 0},  // negative values compare as unsigned
      {{L'a', L'b', L'c', 0}, 4},
  };
  for (auto& c : narrow) {
    uint16_t out[8];
    EXPECT_EQ(utf32_utf16(out, 8, c.in.data()), c.result);
    EXPECT_EQ(utf32_utf16(nullptr, 0, c.in.data()), c.result);
  }
  uint16_t cut[3];
  EXPECT_EQ(utf32_utf16(cut, 3, L"abcd"), 3u);
  EXPECT_EQ(cut[1], 'b');
  EXPECT_EQ(cut[2], 0);
}

}  // namespace
