/*
 * Works out which intrinsic objects a compiled page names, as bits of a mask. Response comes from
 * any expression block or non-empty literal. The other bits come from a lower-case substring
 * search of code chunks and script sections, and any script section also sets the
 * scripting-namespace bit.
 */
#include "compiler/named_item_mask.h"

#include "text/text_helpers.h"

namespace ombrisa {

// The text is lowered but `word` is not, so a word given with capitals never matches.
bool contains_ignore_case(const std::string& text, const char* word) {
  return ascii_lower(text).find(word) != std::string::npos;
}

void mentions_intrinsic_names(uint32_t& mask, const std::string& text) {
  static const struct {
    const char* name;
    uint32_t bit;
  } kNames[] = {
      {"response", kNamedItemResponse},
      {"request", kNamedItemRequest},
      {"server", kNamedItemServer},
      {"session", kNamedItemSession},
      {"application", kNamedItemApplication},
      {"objectcontext", kNamedItemObjectContext},
      {"aspglobaltlb", kNamedItemAspGlobalTlb},
      {"scriptingnamespace", kNamedItemScriptingNamespace},
  };
  std::string lower = ascii_lower(text);
  for (const auto& n : kNames)
    if (!(mask & n.bit) && lower.find(n.name) != std::string::npos) mask |= n.bit;
}

uint32_t compute_named_item_mask(const CompiledPage& page) {
  uint32_t mask = 0;
  // Any literal text, white space alone too, goes out through Response,
  // wherever it stands in the page, and so does every expression block.
  for (const PageChunk& chunk : page.chunks) {
    // An empty literal chunk writes nothing, so on its own it does not set Response.
    if (chunk.kind == ChunkKind::Expression || (chunk.kind == ChunkKind::Literal && !chunk.text.empty())) {
      mask |= kNamedItemResponse;
      break;
    }
  }
  // Literal chunks are skipped, so HTML that says "session" sets no bit.
  for (const PageChunk& chunk : page.chunks)
    if (chunk.kind != ChunkKind::Literal) mentions_intrinsic_names(mask, chunk.text);
  for (const ScriptSection& section : page.script_sections) mentions_intrinsic_names(mask, section.code);
  if (!page.script_sections.empty()) mask |= kNamedItemScriptingNamespace;
  return mask;
}

}  // namespace ombrisa
