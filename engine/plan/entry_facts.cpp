// The entry facts: what the words around each entry are, marked once so that
// the handlers that decide by their neighbours read one field.
#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

#include "engine/plan/plan_stages.h"

namespace {

// What a word tells about itself and its neighbours: the facts of its own
// entry, of the entry after it and of the entry before it.
struct WordRole {
  uint16_t own = 0;
  uint16_t toNext = 0;
  uint16_t toPrevious = 0;
};

// The roles by word: marking a program costs one indexed read per entry
// (programs are linked for every run). Most words have none.
class RoleTable {
public:
  RoleTable() {
    struct Row {
      Word word;
      uint16_t own, toNext, toPrevious;
    };
    static const Row kRows[] = {
        {Word::Open, 0, kAfterOpen, kBeforeOpen},
        {Word::Comma, 0, kAfterComma, 0},
        {Word::Close, 0, kAfterClose, 0},
        {Word::At, 0, kAfterAt, 0},
        {Word::To, 0, kAfterToOrStep, 0},
        {Word::Step, 0, kAfterToOrStep, 0},
        {Word::Assign, 0, kAfterAssign, kBeforeAssign},
        {Word::ColonAssign, 0, kAfterAssign, kBeforeColonAssign},
        {Word::NewLine, kEndsStatement, kAfterEnd, 0},
        {Word::Colon, kEndsStatement, kAfterEnd, 0},
        {Word::Then, 0, kAfterEnd, 0},
        {Word::Else, 0, kAfterEnd, 0},
        {Word::EndOfCode, kEndsStatement, 0, 0},
    };
    // The binary operators: each takes the entry before it as its left operand.
    static const Word kBinary[] = {Word::Plus,         Word::Minus,        Word::Power,     Word::Multiply,
                                   Word::Divide,       Word::IntDivide,    Word::Mod,       Word::Concat,
                                   Word::Less,         Word::Greater,      Word::LessEqual, Word::EqualLess,
                                   Word::GreaterEqual, Word::EqualGreater, Word::NotEqual,  Word::EqualEqual,
                                   Word::Identical,    Word::NotIdentical, Word::Is,        Word::And,
                                   Word::Or,           Word::Xor,          Word::Eqv,       Word::Imp};
    for (const Row& row : kRows) m_roles[static_cast<std::size_t>(row.word)] = {row.own, row.toNext, row.toPrevious};
    for (Word w : kBinary) m_roles[static_cast<std::size_t>(w)] = {0, 0, kBeforeLeftOperand};
  }
  WordRole find(Word w) const noexcept {
    const auto i = static_cast<std::size_t>(w);
    return i < m_roles.size() ? m_roles[i] : WordRole{};
  }

private:
  std::array<WordRole, kWordRows> m_roles{};
};

const RoleTable& role_table() {
  static const RoleTable table;
  return table;
}

}  // namespace

void mark_entry_facts(CProgram& program) noexcept {
  // The entries never move while they are marked (nothing called here
  // changes the unit): read through a pointer kept in a register.
  CodeEntry* const code = program.code.data();
  const std::size_t n = program.code.size();
  const RoleTable& roles = role_table();
  uint16_t fromPrevious = 0;
  for (std::size_t i = 0; i < n; ++i) {
    WordRole role = roles.find(code[i].word);
    code[i].facts = role.own | fromPrevious;
    if (i > 0) code[i - 1].facts |= role.toPrevious;
    fromPrevious = role.toNext;
  }
  // A name that opens a statement, read as a call (most entries open none).
  const Word kNames[] = {Word::At, Word::AtDim, Word::AtPDim, Word::AtGDim, Word::AtCDim};
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0 && !(code[i].facts & kAfterEnd)) continue;
    if (std::find(std::begin(kNames), std::end(kNames), code[i].word) != std::end(kNames) &&
        program.call_statement_at(i))
      code[i].facts |= kCallStatement;
  }
}
