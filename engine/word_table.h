// The word table: every word a code entry can hold (statement words,
// operators, separators, resolved-name tags), bound to its handler slot.
#pragma once

#include <cstdint>

#include "engine/code_entry.h"
#include "engine/name_map.h"

// The families of block words the skip modes look for: a skip mode reacts
// only to the words of its family (and to the end of the code).
enum SkipFamily : uint8_t { SkipIf, SkipSelect, SkipLoop, SkipFor, SkipCatch, kSkipFamilies };

// The rows of the word table in insertion order. Slots of rows that share a
// handler are still distinct: identity is the slot, never the handler value.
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
  At,
  Prog,
  Dump,
  Stop,
  Count_
};
constexpr int kWordRows = static_cast<int>(Word::Count_);  // 98

// The handler slot of the row whose key equals `word` (ASCII case ignored);
// the slot of "@" when there is none. Never fails.
const Handler* lookup_handler(iwstring_view word) noexcept;
// The slot of a row by its position. Handlers compare entries against slots
// at nearly every step, so this is an array read once the table is built.
extern const Handler* g_word_slots[kWordRows];
const Handler* word_slot_building(Word row) noexcept;
inline const Handler* word_slot(Word row) noexcept {
  const Handler* slot = g_word_slots[static_cast<int>(row)];
  return slot ? slot : word_slot_building(row);
}
// The key of the first row (in key order) whose slot is `slot`; null when none.
const wchar_t* word_of_handler(const Handler* slot) noexcept;
// The whole table in key order (rows are never added or removed after load).
const NameMap<Handler>& word_table() noexcept;
