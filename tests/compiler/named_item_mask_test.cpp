/*
 * Checks compute_named_item_mask, which sets bits in a mask from a compiled page's chunks and
 * script sections. Any literal or expression chunk sets 0x01, and literal text is not searched for
 * names. Code chunks and sections are searched as plain case-blind substrings, so "myserver" and
 * "session_count" count. Any script section, even an empty one, sets 0x80.
 */
#include "compiler/named_item_mask.h"

#include <gtest/gtest.h>

namespace ombrisa {
namespace {

// Builds a page from the chunks in order plus one script section per code text; other fields keep
// their defaults.
CompiledPage page_of(std::initializer_list<std::pair<ChunkKind, std::string>> chunks,
                     std::initializer_list<std::string> sections = {}) {
  CompiledPage page;
  for (const auto& [kind, text] : chunks) {
    PageChunk c;
    c.kind = kind;
    c.text = text;
    page.chunks.push_back(c);
  }
  for (const auto& code : sections) {
    ScriptSection s;
    s.code = code;
    page.script_sections.push_back(s);
  }
  return page;
}

constexpr auto L = ChunkKind::Literal;
constexpr auto E = ChunkKind::Expression;
constexpr auto C = ChunkKind::Code;

TEST(NamedItemMask, Table) {
  struct {
    const char* what;
    CompiledPage page;
    uint32_t mask;
  } cases[] = {
      {"empty page", page_of({}), 0},
      // White space alone is written too.
      {"only blank literal", page_of({{L, " \r\n\t"}}), 0x01},
      // Literal text goes out through Response even when it leads the page.
      {"only literal text", page_of({{L, "<p>hi</p>"}}), 0x01},
      {"leading literal then code", page_of({{L, "<html>"}, {C, "x = 1"}}), 0x01},
      {"expression block", page_of({{E, " 1 + 1 "}}), 0x01},
      {"code naming Response", page_of({{C, "Response.Write 1"}}), 0x01},
      {"blank literal and plain code", page_of({{L, "\n"}, {C, "x = 1"}, {L, "  "}}), 0x01},
      {"plain code alone", page_of({{C, "x = 1"}}), 0},
      {"literal names are not read", page_of({{L, "Session Server"}}), 0x01},
      {"plain substrings count", page_of({{C, "' requests to myserver\nDim session_count"}}), 0x02 | 0x04 | 0x08},
      {"every name", page_of({{C, "APPLICATION objectContext AspGlobalTlb ScriptingNamespace"}}),
       0x10 | 0x20 | 0x40 | 0x80},
      {"script sections", page_of({{C, "x"}}, {"Function f: f = Request(\"a\"): End Function"}), 0x02 | 0x80},
      {"empty section still marks", page_of({}, {""}), 0x80},
  };
  for (const auto& c : cases) EXPECT_EQ(compute_named_item_mask(c.page), c.mask) << c.what;
}

// mentions_intrinsic_names ORs into the mask it gets: "Request" adds 0x02 to 0x01, giving 0x03.
TEST(NamedItemMask, HelpersKeepBitsAlreadySet) {
  uint32_t mask = 0x01;
  mentions_intrinsic_names(mask, "Request");
  EXPECT_EQ(mask, 0x03u);
  EXPECT_TRUE(contains_ignore_case("The SERVER", "server"));
  EXPECT_FALSE(contains_ignore_case("serve", "server"));
}

}  // namespace
}  // namespace ombrisa
