// The word table: statement words, operators, separators and resolved-name
// tags bound to interpreter handlers. Code entries store the address of a
// row's handler slot, so identity is the slot and the map never changes
// after it is built.
#include "engine/processor.h"

namespace {

// One spelling and its handler. A row's position in kRows is its Word value.
struct Row {
  const wchar_t* word;
  Handler handler;
};

// Row order matters: Word enumerates these positions.
const Row kRows[kWordRows] = {
    {L"if", &CProcessor::word_if},
    {L"then", &CProcessor::word_statement_end},
    {L"else", &CProcessor::word_else},
    {L"elseif", &CProcessor::word_elseif},
    {L"end if", &CProcessor::word_end_if},
    {L"select case", &CProcessor::word_select_case},
    {L"case", &CProcessor::word_case},
    {L"case else", &CProcessor::word_case_else},
    {L"end select", &CProcessor::word_end_select},
    {L"do", &CProcessor::word_do},
    {L"do while", &CProcessor::word_do_while},
    {L"while", &CProcessor::word_do_while},
    {L"do until", &CProcessor::word_do_until},
    {L"loop", &CProcessor::word_loop},
    {L"wend", &CProcessor::word_loop},
    {L"loop while", &CProcessor::word_loop_while},
    {L"loop until", &CProcessor::word_loop_until},
    {L"for each", &CProcessor::word_for_each},
    {L"in", &CProcessor::word_in},
    {L"for", &CProcessor::word_for},
    {L"to", &CProcessor::word_to},
    {L"step", &CProcessor::word_step},
    {L"next", &CProcessor::word_next},
    {L"goto", &CProcessor::word_goto},
    {L"return", &CProcessor::word_return},
    {L"exit function", &CProcessor::word_exit_function},
    {L"exit sub", &CProcessor::word_exit_function},
    {L"exit do", &CProcessor::word_exit_do},
    {L"exit for", &CProcessor::word_exit_for},
    {L"with", &CProcessor::word_with},
    {L"end with", &CProcessor::word_end_with},
    {L"=", &CProcessor::word_assign},
    {L":=", &CProcessor::word_colon_assign},
    {L"+", &CProcessor::word_plus},
    {L"-", &CProcessor::word_minus},
    {L"^", &CProcessor::word_power},
    {L"*", &CProcessor::word_multiply},
    {L"/", &CProcessor::word_divide},
    {L"\\", &CProcessor::word_int_divide},
    {L"mod", &CProcessor::word_mod},
    {L"&", &CProcessor::word_concat},
    {L"++", &CProcessor::word_increment},
    {L"--", &CProcessor::word_decrement},
    {L"<", &CProcessor::word_less},
    {L">", &CProcessor::word_greater},
    {L"<=", &CProcessor::word_less_equal},
    {L"=<", &CProcessor::word_less_equal},
    {L">=", &CProcessor::word_greater_equal},
    {L"=>", &CProcessor::word_greater_equal},
    {L"<>", &CProcessor::word_not_equal},
    {L"==", &CProcessor::word_equal_equal},
    {L"===", &CProcessor::word_identical},
    {L"!==", &CProcessor::word_not_identical},
    {L"is", &CProcessor::word_is},
    {L"not", &CProcessor::word_not},
    {L"and", &CProcessor::word_and},
    {L"or", &CProcessor::word_or},
    {L"xor", &CProcessor::word_xor},
    {L"\n", &CProcessor::word_statement_end},
    {L":", &CProcessor::word_statement_end},
    {L".", &CProcessor::word_dot},
    {L"?.", &CProcessor::word_null_dot},
    {L"??", &CProcessor::word_coalesce},
    {L",", &CProcessor::word_comma},
    {L"(", &CProcessor::word_open},
    {L")", &CProcessor::word_close},
    {L"", &CProcessor::word_end_of_code},
    {L"getref", &CProcessor::word_getref},
    {L"me", &CProcessor::word_me},
    {L"err", &CProcessor::word_err},
    {L"new", &CProcessor::word_new},
    {L"redim", &CProcessor::word_redim},
    {L"redim preserve", &CProcessor::word_redim_preserve},
    {L"on error resume next", &CProcessor::word_on_error_resume_next},
    {L"on error goto catch", &CProcessor::word_on_error_goto_catch},
    {L"on error catch", &CProcessor::word_on_error_catch},
    {L"on error goto 0", &CProcessor::word_on_error_goto_0},
    {L"@literal", &CProcessor::name_literal},
    {L"@json_obj", &CProcessor::name_json_obj},
    {L"@json_ary", &CProcessor::name_json_ary},
    {L"@dim", &CProcessor::name_dim},
    {L"@pdim", &CProcessor::name_pdim},
    {L"@gdim", &CProcessor::name_gdim},
    {L"@cdim", &CProcessor::name_cdim},
    {L"@closure", &CProcessor::name_closure},
    {L"@extdisp", &CProcessor::name_extdisp},
    {L"@globalmember", &CProcessor::name_globalmember},
    {L"@ctxdisp", &CProcessor::name_ctxdisp},
    {L"@noop", &CProcessor::name_noop},
    {L"@func", &CProcessor::name_func},
    {L"@class", &CProcessor::name_class},
    {L"@ext", &CProcessor::name_ext},
    {L"@env", &CProcessor::name_env},
    {L"@classfactory", &CProcessor::name_classfactory},
    {L"@", &CProcessor::name_lookup},
    {L"_PROG_", &CProcessor::debug_prog},
    {L"_DUMP_", &CProcessor::debug_dump},
    // A statement that does nothing: pages written for a debugger keep running.
    {L"stop", &CProcessor::name_noop},
};

// Built once and never changed afterwards. map owns the handlers, slots[i] holds the address of
// row i's entry in map, and fallback points at the "@" row's entry.
struct Table {
  NameMap<Handler> map;
  const Handler* slots[kWordRows];
  const Handler* fallback;

  Table() {
    for (int i = 0; i < kWordRows; ++i) {
      // emplace keeps an existing key, so if two rows had the same spelling, the later row would
      // get the earlier entry's address. Each slot is taken while later rows are still being
      // inserted, so the map must keep element addresses stable across insertion.
      auto it = map.emplace(iwstring(kRows[i].word), kRows[i].handler).first;
      slots[i] = &it->second;
    }
    // Publishes the slots to the global, so other code can reach a row's slot by Word without
    // calling table().
    for (int i = 0; i < kWordRows; ++i) g_word_slots[i] = slots[i];
    // An unknown word resolves to the "@" row, whose handler is name_lookup.
    fallback = slots[static_cast<int>(Word::At)];
  }
};

// A function-local static, built on the first call from whichever file's initialiser calls first.
// C++ makes that first construction thread-safe.
const Table& table() noexcept {
  static const Table t;
  return t;
}

// Built when the library is loaded, before any engine object exists.
[[maybe_unused]] const Table& g_built_at_load = table();

}  // namespace

// Returns a slot address, not a handler, because code entries store slots and compare them by
// identity. The result is never null: a word not in the table gets fallback.
const Handler* lookup_handler(iwstring_view word) noexcept {
  const Table& t = table();
  auto it = t.map.find(word);
  return it == t.map.end() ? t.fallback : &it->second;
}

// Zero-initialised before any dynamic initialiser runs, so its entries read null until Table()
// fills them. Anything that needs a slot earlier goes through word_slot_building.
const Handler* g_word_slots[kWordRows] = {};

// Only reached before the table is built (static initialisation elsewhere).
const Handler* word_slot_building(Word row) noexcept { return table().slots[static_cast<int>(row)]; }

// Maps a slot back to its spelling by a linear scan of the map, comparing addresses. The text
// returned points into the map's key, which lives as long as the static table.
const wchar_t* word_of_handler(const Handler* slot) noexcept {
  for (const auto& [word, handler] : table().map)
    if (&handler == slot) return word.c_str();
  // A pointer that is not one of the table's slots has no spelling.
  return nullptr;
}

// Read-only access to the spelling-to-handler map, for callers that look up or list words
// directly.
const NameMap<Handler>& word_table() noexcept { return table().map; }
