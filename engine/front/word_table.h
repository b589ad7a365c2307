// The word table: every word a code entry can hold (statement words,
// operators, separators, resolved-name tags) and the key it is read from.
// What a word does when it runs is the run loop's business (word_handlers.h).
#pragma once

#include <cstdint>

#include "engine/base/name_map.h"

// The families of block words the skip modes look for: a skip mode reacts
// only to the words of its family (and to the end of the code).
enum SkipFamily : uint8_t { SkipIf, SkipSelect, SkipLoop, SkipFor, SkipCatch, kSkipFamilies };

// The rows of the word table. Rows that run the same way (`loop` and `wend`,
// "then", ":" and the line feed) are still distinct words.
enum class Word : int {
  If,
  Then,
  Else,
  ElseIf,
  EndIf,
  SelectCase,
  Case,
  CaseElse,
  EndSelect,
  Do,
  DoWhile,
  While,
  DoUntil,
  Loop,
  Wend,
  LoopWhile,
  LoopUntil,
  ForEach,
  In,
  For,
  To,
  Step,
  Next,
  GoTo,
  Return,
  ExitFunction,
  ExitSub,
  ExitDo,
  ExitFor,
  With,
  EndWith,
  Assign,
  ColonAssign,
  Plus,
  Minus,
  Power,
  Multiply,
  Divide,
  IntDivide,
  Mod,
  Concat,
  Increment,
  Decrement,
  Less,
  Greater,
  LessEqual,
  EqualLess,
  GreaterEqual,
  EqualGreater,
  NotEqual,
  EqualEqual,
  Identical,
  NotIdentical,
  Is,
  Not,
  And,
  Or,
  Xor,
  Eqv,
  Imp,
  NewLine,
  Colon,
  Dot,
  NullDot,
  Coalesce,
  Comma,
  Open,
  Close,
  EndOfCode,
  GetRef,
  Me,
  Err,
  New,
  ReDim,
  ReDimPreserve,
  OnErrorResumeNext,
  OnErrorGotoCatch,
  OnErrorCatch,
  OnErrorGoto0,
  AtLiteral,
  AtJsonObj,
  AtJsonAry,
  AtDim,
  AtPDim,
  AtGDim,
  AtCDim,
  AtClosure,
  AtExtDisp,
  AtGlobalMember,
  AtCtxDisp,
  AtNoop,
  AtFunc,
  AtClass,
  AtExt,
  AtEnv,
  AtClassFactory,
  AtOwnMember,
  At,
  Prog,
  Dump,
  Stop,
  Count_
};
constexpr int kWordRows = static_cast<int>(Word::Count_);  // 101

// The row whose key equals `word` (ASCII case ignored); Word::At, the name
// looked up at run time, when there is none. Never fails.
Word lookup_word(iwstring_view word) noexcept;
// The key of a row; null for a value that is no row.
const wchar_t* word_key(Word row) noexcept;
// The whole table in key order (rows are never added or removed after load).
const NameMap<Word>& word_table() noexcept;

// The words that end a statement: "then", ":" and the line feed.
inline bool ends_statement_word(Word w) noexcept {
  return w == Word::Then || w == Word::NewLine || w == Word::Colon;
}
