// Which intrinsic objects a compiled page uses, as the bits of
// CompiledPage::named_item_mask; the script host publishes only those.
#pragma once

#include <cstdint>
#include <string>

#include "compiler/compiled_page.h"

namespace ombrisa {

uint32_t compute_named_item_mask(const CompiledPage& page);
// Sets the bit of every intrinsic name the text mentions (a plain substring
// test without regard to case; "requests" names Request).
void mentions_intrinsic_names(uint32_t& mask, const std::string& text);
// `word` must be lower case.
bool contains_ignore_case(const std::string& text, const char* word);

}  // namespace ombrisa
