// The word table: one row per word, case-insensitive lookups; rows that run
// the same way stay distinct words.
#include <cwchar>

#include <gtest/gtest.h>

#include "engine/run/word_handlers.h"
#include "engine_front/front_fixture.h"

using namespace front_test;

namespace {

TEST(WordTable, LookupsIgnoreCaseAndFallBackToTheUnresolvedRow) {
  EXPECT_EQ(word_table().size(), static_cast<std::size_t>(kWordRows));
  EXPECT_EQ(lookup_word(L"IF"), Word::If);
  EXPECT_EQ(lookup_word(L"If"), lookup_word(L"if"));
  EXPECT_EQ(lookup_word(L"On Error GoTo 0"), Word::OnErrorGoto0);
  EXPECT_EQ(lookup_word(L"end  if"), Word::At);
  EXPECT_EQ(lookup_word(L"nosuchword"), lookup_word(L"@"));
  EXPECT_EQ(lookup_word(L"exit property"), Word::At);
  // The empty word ends a program; it is not the fallback.
  EXPECT_EQ(lookup_word(L""), Word::EndOfCode);
}

TEST(WordTable, RowsThatShareAHandlerKeepTheirOwnWords) {
  const struct {
    Word a, b;
    const char* wa;
    const char* wb;
  } shared[] = {
      {Word::Loop, Word::Wend, "loop", "wend"},
      {Word::LessEqual, Word::EqualLess, "<=", "=<"},
      {Word::DoWhile, Word::While, "do while", "while"},
      {Word::ExitFunction, Word::ExitSub, "exit function", "exit sub"},
      {Word::Then, Word::Colon, "then", ":"},
  };
  for (const auto& s : shared) {
    EXPECT_TRUE(handler_of(s.a) == handler_of(s.b)) << s.wa;
    EXPECT_EQ(narrow(word_key(s.a)), s.wa);
    EXPECT_EQ(narrow(word_key(s.b)), s.wb);
    EXPECT_EQ(lookup_word(iview(word_key(s.b), std::wcslen(word_key(s.b)))), s.b) << s.wb;
  }
  EXPECT_EQ(narrow(word_key(Word::NewLine)), "\\n");
  EXPECT_EQ(word_key(static_cast<Word>(kWordRows)), nullptr);
  for (const auto& [key, word] : word_table()) {
    EXPECT_EQ(lookup_word(iview(key.data(), key.size())), word) << narrow(key);
    EXPECT_EQ(narrow(word_key(word)), narrow(key));
  }
}

TEST(WordTable, StatementEndsAreExactlyTheWordsThatRunAsOne) {
  // The parser and the skip modes tell statement ends by word; the run loop
  // treats every word with that handler as one.
  for (int i = 0; i < kWordRows; ++i) {
    const Word w = static_cast<Word>(i);
    EXPECT_EQ(ends_statement_word(w), handler_of(w) == &CProcessor::word_statement_end) << narrow(word_key(w));
  }
}

}  // namespace
