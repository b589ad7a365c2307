// Arbitrary text never crashes the parser or the JSON readers (run under the
// sanitizers these loops find reads past the end of the text).
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/builtins/json.h"
#include "engine_front/front_fixture.h"

using namespace front_test;

namespace {

// Pieces that steer the lexer and the states into their corners, cut anywhere.
const wchar_t* const kScriptPieces[] = {
    L"Dim ",     L"a",        L"(",    L")",         L",",         L"=",     L"Const ",  L"-",      L"1",
    L".",        L"5",        L"&H",   L"&b",        L"\"",        L"#",     L"[",       L"]",      L"{",
    L"}",        L"\n",       L"\r\n", L"_",         L":",         L"'",     L"rem ",    L"If ",    L"Then ",
    L"Else ",    L"End ",     L"Sub ", L"Function ", L"Property ", L"Let ",  L"Set ",    L"Class ", L"Public ",
    L"Private ", L"Default ", L"On ",  L"Error ",    L"Resume ",   L"Goto ", L"Option ", L"JSON",   L"explicit",
    L"@l",       L"!==",      L"?.",   L"??",        L" ",         L"\t",    L"x",       L"\u00e9",
};

const wchar_t* const kJsonPieces[] = {L"{",       L"}",    L"[",    L"]",    L"\"", L"\\", L"\\u12",
                                      L"\\u0041", L":",    L",",    L"-",    L"+",  L"1",  L".",
                                      L"e5",      L"true", L"fals", L"null", L" ",  L"\n", L"x"};

// Joins count pieces picked uniformly, with repetition. Since the pieces break tokens at arbitrary
// points, an opening quote, bracket or &H may never be closed or completed.
template <std::size_t N>
std::wstring soup(std::mt19937& rng, const wchar_t* const (&pieces)[N], int count) {
  std::wstring s;
  std::uniform_int_distribution<std::size_t> pick(0, N - 1);
  for (int i = 0; i < count; ++i) s += pieces[pick(rng)];
  return s;
}

TEST(Robustness, ParserTakesAnyText) {
  // A fixed seed gives the same 3000 texts on every run, so a failure reproduces. Lengths cycle
  // from 1 to 40 pieces.
  std::mt19937 rng(20240101);
  for (int round = 0; round < 3000; ++round) {
    std::wstring text = soup(rng, kScriptPieces, 1 + round % 40);
    ProgramPtr p = parse(text);
    // Whatever the text, the program keeps at least its end entry, and listing it walks every
    // entry the parser produced.
    ASSERT_FALSE(p->code.empty());
    EXPECT_EQ(p->code.back().word, Word::EndOfCode);
    std::string listing;
    p->dump_to(listing);
  }
}

TEST(Robustness, JsonReadersTakeAnyText) {
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    std::wstring text = soup(rng, kJsonPieces, 1 + round % 60);
    JSONObject* o = new JSONObject();
    JSONArray* a = new JSONArray();
    // Results are ignored: both readers get the same text, and each writer runs on whatever the
    // read left in its object, whole, partial or empty.
    json_object_from_text(o, text.c_str());
    json_array_from_text(a, text.c_str());
    json_object_to_text(o);
    json_array_to_text(a);
    o->Release();
    a->Release();
  }
}

}  // namespace
