// The word table: one stable slot per row, case-insensitive lookups.
#include <gtest/gtest.h>

#include "engine_front/front_fixture.h"

using namespace front_test;

namespace {

TEST(WordTable, LookupsIgnoreCaseAndFallBackToTheUnresolvedRow) {
  EXPECT_EQ(word_table().size(), static_cast<std::size_t>(kWordRows));
  EXPECT_EQ(lookup_handler(L"IF"), word_slot(Word::If));
  EXPECT_EQ(lookup_handler(L"If"), lookup_handler(L"if"));
  EXPECT_EQ(lookup_handler(L"On Error GoTo 0"), word_slot(Word::OnErrorGoto0));
  EXPECT_EQ(lookup_handler(L"end  if"), word_slot(Word::At));
  EXPECT_EQ(lookup_handler(L"nosuchword"), lookup_handler(L"@"));
  EXPECT_EQ(lookup_handler(L"exit property"), word_slot(Word::At));
  // The empty word ends a program; it is not the fallback.
  EXPECT_EQ(lookup_handler(L""), word_slot(Word::EndOfCode));
  EXPECT_NE(word_slot(Word::EndOfCode), word_slot(Word::At));
}

TEST(WordTable, SlotsNotHandlersGiveTheWordBack) {
  // Rows that share a handler keep their own slots and words.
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
    EXPECT_EQ(*word_slot(s.a), *word_slot(s.b)) << s.wa;
    EXPECT_NE(word_slot(s.a), word_slot(s.b)) << s.wa;
    EXPECT_EQ(narrow(word_of_handler(word_slot(s.a))), s.wa);
    EXPECT_EQ(narrow(word_of_handler(word_slot(s.b))), s.wb);
  }
  EXPECT_EQ(narrow(word_of_handler(word_slot(Word::NewLine))), "\\n");
  static const Handler outside = &CProcessor::word_if;
  EXPECT_EQ(word_of_handler(&outside), nullptr);
  for (const auto& [word, handler] : word_table())
    EXPECT_EQ(lookup_handler(iview(word.data(), word.size())), &handler) << narrow(word);
}

}  // namespace
