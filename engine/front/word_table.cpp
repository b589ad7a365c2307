// The word table: the key of every word. Keys are matched without regard
// to ASCII case, and the map never changes after it is built.
#include "engine/front/word_table.h"

namespace {

// In the order of Word.
const wchar_t* const kKeys[kWordRows] = {
    L"if",
    L"then",
    L"else",
    L"elseif",
    L"end if",
    L"select case",
    L"case",
    L"case else",
    L"end select",
    L"do",
    L"do while",
    L"while",
    L"do until",
    L"loop",
    L"wend",
    L"loop while",
    L"loop until",
    L"for each",
    L"in",
    L"for",
    L"to",
    L"step",
    L"next",
    L"goto",
    L"return",
    L"exit function",
    L"exit sub",
    L"exit do",
    L"exit for",
    L"with",
    L"end with",
    L"=",
    L":=",
    L"+",
    L"-",
    L"^",
    L"*",
    L"/",
    L"\\",
    L"mod",
    L"&",
    L"++",
    L"--",
    L"<",
    L">",
    L"<=",
    L"=<",
    L">=",
    L"=>",
    L"<>",
    L"==",
    L"===",
    L"!==",
    L"is",
    L"not",
    L"and",
    L"or",
    L"xor",
    L"eqv",
    L"imp",
    L"\n",
    L":",
    L".",
    L"?.",
    L"??",
    L",",
    L"(",
    L")",
    L"",
    L"getref",
    L"me",
    L"err",
    L"new",
    L"redim",
    L"redim preserve",
    L"on error resume next",
    L"on error goto catch",
    L"on error catch",
    L"on error goto 0",
    L"@literal",
    L"@json_obj",
    L"@json_ary",
    L"@dim",
    L"@pdim",
    L"@gdim",
    L"@cdim",
    L"@closure",
    L"@extdisp",
    L"@globalmember",
    L"@ctxdisp",
    L"@noop",
    L"@func",
    L"@class",
    L"@ext",
    L"@env",
    L"@classfactory",
    L"@ownmember",
    L"@",
    L"_PROG_",
    L"_DUMP_",
    L"stop",
};

// Maps each key of kKeys to its row. The row is the key's index, so kKeys must list its keys in
// exactly the order of Word, or every lookup returns the wrong row.
struct Table {
  NameMap<Word> map;

  Table() {
    // Entry i becomes Word i; if a key were repeated, emplace would keep the first row.
    for (int i = 0; i < kWordRows; ++i) map.emplace(iwstring(kKeys[i]), static_cast<Word>(i));
  }
};

const Table& table() noexcept {
  // A function-local static is built once, on the first call, and C++ makes that first build
  // thread-safe; g_built_at_load makes the first call happen at load.
  static const Table t;
  return t;
}

// Built when the library is loaded, before any engine object exists.
[[maybe_unused]] const Table& g_built_at_load = table();

}  // namespace

Word lookup_word(iwstring_view word) noexcept {
  const Table& t = table();
  auto it = t.map.find(word);
  // Any text that is no key yields Word::At, the tag that resolve_entries and the link step treat
  // as a name still to bind.
  return it == t.map.end() ? Word::At : it->second;
}

const wchar_t* word_key(Word row) noexcept {
  const auto i = static_cast<int>(row);
  // The range check turns a cast value outside 0..kWordRows-1 into null instead of reading past
  // kKeys.
  return i >= 0 && i < kWordRows ? kKeys[i] : nullptr;
}

const NameMap<Word>& word_table() noexcept { return table().map; }
