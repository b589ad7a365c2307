// Code entries: a program is a flat list of them, each a word, an operand
// and a source line; and the kinds of engine values that entries and
// value-stack slots carry in their first reserved word.
#pragma once

#include <cstdint>

#include "engine/base/name_map.h"
#include "engine/front/word_table.h"
#include "kel.h"

enum VTX : WORD {
  VTX_NONE = 0,
  VTX_GROUND = 1,
  VTX_INST = 2,
  VTX_PROGRAM = 3,
  VTX_JSONNEW = 4,
  VTX_CLOSURE = 5,
  VTX_CLASS = 6,
  VTX_LITERAL = 7,
  VTX_SKIPTOELSE = 0x10,
  VTX_SKIPTOENDIF = 0x11,
  VTX_SKIPTOCASE = 0x12,
  VTX_SKIPTOENDSELECT = 0x13,
  VTX_SKIPTOLOOP = 0x14,
  VTX_SKIPTONEXT = 0x15,
  VTX_PCFORLOOPWHILE = 0x20,
  VTX_PCFORLOOPUNTIL = 0x21,
  VTX_POFORRETURN = 0x22,
  VTX_PCFORRETURN = 0x23,
  VTX_CALLFRAME = 0x24,
  VTX_PCFORNEXT = 0x25,
  VTX_RETURN = 0x26,
  VTX_PCFORLOOP = 0x27,
};

struct CodeEntry {
  iwstring token;        // the word as read, or a composed / resolved word
  Word word = Word::At;  // its row of the word table
  _variant_t value;      // operand; wReserved1 carries a VTX kind
  uint64_t line;         // 0-based source line
  // 1 + index of the fused statement that begins here (CProgram::fused), or
  // 0. Kept beside the entry: listings and handlers never look at it.
  uint32_t fused = 0;
  // A member name after a dot: the script class it was last found in (its
  // program's serial; 0: none yet) and its entry in that class's member
  // directory (CProgram::memberNames). Entries never change once made, and
  // serials are never reused, so the entry serves every object of that class
  // without its name compared again. A text given to a default member's
  // call (`rs("x")`), never a member name, keeps in classSerial instead the
  // word that the called class's ReadItemMember keeps for the text (where
  // its object found the key), so that a row's cells are not looked up by
  // name again on every row.
  struct MemberHint {
    uint64_t classSerial = 0;
    uint32_t entry = 0;
  } memberHint;
  // A member name after a dot, last asked of an object of another library:
  // that object's class (its IDispatch table), whether the class keeps its
  // member ids fixed, and the id it answered. The id is used again only for
  // an object of that very class, and only when the class keeps it fixed.
  // A text given to a default member's call (`rs("x")`) keeps here instead
  // the class of the object last called and whether that class reads an
  // item's member at once (IItemMemberRead).
  const void* memberClass = nullptr;
  DISPID memberId = 0;
  bool memberFixed = false;
  // With memberFixed: the class also makes that member's call without
  // arguments at once (IMemberRead).
  bool memberReads = false;
  // A name looked up when it runs, read as a variable: the page's variable
  // made by name that the lookup last found, and the serial of the page's
  // map of names it lies in (EngineSide::namesSerial; 0: none). Names are
  // never removed from that map while it lives, so while the running
  // activation has no names of its own and the map is still the same, the
  // lookup would find the same variable again.
  struct FoundName {
    VARIANT* variable = nullptr;
    uint64_t serial = 0;
  };
  mutable FoundName found;
  // What the words around this entry are (EntryFact bits), set once its
  // program is resolved and again once it is linked, as words never change
  // after that: the handlers that decide by their neighbours read one field
  // instead of the entries around them.
  uint16_t facts = 0;
};

enum EntryFact : uint16_t {
  kAfterOpen = 1u << 0,          // the entry before is "("
  kAfterComma = 1u << 1,         // the entry before is ","
  kAfterClose = 1u << 2,         // the entry before is ")"
  kAfterAt = 1u << 3,            // the entry before is a name looked up at run time
  kAfterToOrStep = 1u << 4,      // the entry before is "to" or "step"
  kBeforeAssign = 1u << 5,       // the entry after is "="
  kBeforeColonAssign = 1u << 6,  // the entry after is ":="
  kBeforeOpen = 1u << 7,         // the entry after is "("
  kBeforeLeftOperand = 1u << 8,  // the entry after is a binary operator (it takes a left operand)
  kEndsStatement = 1u << 9,      // the entry itself is a line feed, ":" or the end of the code
  kAfterAssign = 1u << 10,       // the entry before is "=" or ":="
  kCallStatement = 1u << 11,     // the entry is a name that opens a call statement
  kAfterEnd = 1u << 12,          // the entry before is a line feed, ":", "then" or "else"
};

// The first "=" (or ":=") of a `Set` statement carries this value so that the
// assignment instruction puts by reference.
inline bool is_set_assignment(const CodeEntry& e) noexcept {
  return e.value.vt == VT_BOOL && e.value.boolVal == VARIANT_TRUE;
}
