// The run side of the word table: the member of the interpreter that runs a
// word. Only the run loop and the clock modes look a word's handler up; the
// parser and the program record know words alone.
#pragma once

#include <array>
#include <cstddef>

#include "engine/front/word_table.h"

class CProcessor;
struct CodeEntry;

// What a code entry runs. Word handlers and clock modes share this signature.
using Handler = bool (CProcessor::*)(CodeEntry&);

// Indexed by Word.
extern const std::array<Handler, kWordRows> g_word_handlers;
inline Handler handler_of(Word w) noexcept { return g_word_handlers[static_cast<std::size_t>(w)]; }
