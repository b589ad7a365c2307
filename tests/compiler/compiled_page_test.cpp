/*
 * Tests the page hashes and two page helpers. compute_content_hash feeds the base text and one
 * tab-separated line per file dependency into the 64-bit page key, which format_page_hash writes
 * as 16 hex digits. compute_page_text_hash covers the inputs of the generated page text, and the
 * copy and move tests show how a kept text_hash behaves. The last two tests cover
 * literal_only_fallback, which joins literal chunks, and asp_error_has_detail, which decides
 * whether an error record has any shown field.
 */
#include "compiler/compiled_page.h"

#include "compiler/asp_error_data.h"

#include <gtest/gtest.h>

namespace ombrisa {
namespace {

TEST(PageHash, KnownVectors) {
  struct Case {
    std::string base;
    FileDeps deps;
    const char* expected;
  };
  const Case cases[] = {
      {"", {}, "14650fb0739d0383"},
      {"abc", {}, "e16801510db89efd"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compute_content_hash(c.base, c.deps), c.expected) << c.base;
  }
  // The empty key is exactly kPageHashBasis, so nothing is mixed in for empty input.
  EXPECT_EQ(compute_page_key(""), kPageHashBasis);
  EXPECT_EQ(format_page_hash(compute_page_key("abc")), "e16801510db89efd");
}

TEST(PageHash, DependenciesAreHashedAsTextLines) {
  // Each dependency adds "\n" path "\t" its stamp (nanoseconds, size and
  // inode, tab-separated); duplicates count twice and negative times keep
  // their sign.
  const FileDeps one = {{"/p.asp", {12, 30, 7}}};
  const FileDeps twice = {{"/p.asp", {12, 30, 7}}, {"/p.asp", {12, 30, 7}}};
  // The largest unsigned 64-bit inode is written in full decimal, and -5 keeps its minus sign.
  const FileDeps negative = {{"/p.asp", {-5, 0, 18446744073709551615ull}}};
  EXPECT_EQ(compute_content_hash("k", one), format_page_hash(compute_page_key("k\n/p.asp\t12\t30\t7")));
  EXPECT_EQ(compute_content_hash("k", twice),
            format_page_hash(compute_page_key("k\n/p.asp\t12\t30\t7\n/p.asp\t12\t30\t7")));
  EXPECT_EQ(compute_content_hash("k", negative),
            format_page_hash(compute_page_key("k\n/p.asp\t-5\t0\t18446744073709551615")));
  EXPECT_NE(compute_content_hash("k", one), compute_content_hash("k", twice));
  // Any part of the stamp changes the hash.
  for (const FileStamp& other : {FileStamp{13, 30, 7}, FileStamp{12, 31, 7}, FileStamp{12, 30, 8}})
    EXPECT_NE(compute_content_hash("k", {{"/p.asp", other}}), compute_content_hash("k", one));
}

TEST(PageHash, FormatPadsWithZeros) {
  // The output is always 16 lowercase digits: 0xABC is padded to "0000000000000abc".
  EXPECT_EQ(format_page_hash(0), "0000000000000000");
  EXPECT_EQ(format_page_hash(0xABCull), "0000000000000abc");
  EXPECT_EQ(format_page_hash(~0ull), "ffffffffffffffff");
}

// The engine pool trusts this hash to tell page texts apart: every input of
// the generated text changes it, and where a chunk ends matters. Chunk files
// and lines do not feed the text and leave it alone.
TEST(PageHash, TextHashSeesEveryInputOfThePageText) {
  CompiledPage base;
  base.chunks.push_back({ChunkKind::Literal, "<p>", "/a.asp", 1, {}});
  base.chunks.push_back({ChunkKind::Expression, " x ", "/a.asp", 1, {}});
  base.script_sections.push_back(ScriptSection{});
  base.script_sections[0].language = "VBScript";
  base.script_sections[0].code = "Sub S()\nEnd Sub";
  const uint64_t h = compute_page_text_hash(base);
  EXPECT_NE(h, 0u);
  // A copied page gives the same hash, so the value depends only on the page content.
  EXPECT_EQ(compute_page_text_hash(CompiledPage(base)), h);

  // The hash kept with a page goes with a move but not with a copy, whose
  // text may be changed next.
  CompiledPage kept = base;
  kept.text_hash.value = h;
  CompiledPage copied = kept;
  EXPECT_EQ(copied.text_hash.value, 0u);
  // Copy assignment also clears the hash: the 5 set here does not survive, and kept's value is not
  // carried over either.
  copied.text_hash.value = 5;
  copied = kept;
  EXPECT_EQ(copied.text_hash.value, 0u);
  const CompiledPage moved = std::move(kept);
  EXPECT_EQ(moved.text_hash.value, h);

  struct Row {
    const char* name;
    void (*change)(CompiledPage&);
    bool changes_hash;
  };
  const Row rows[] = {
      {"chunk kind", [](CompiledPage& p) { p.chunks[1].kind = ChunkKind::Code; }, true},
      {"chunk text", [](CompiledPage& p) { p.chunks[0].text = "<b>"; }, true},
      {"chunk boundary",
       [](CompiledPage& p) {
         // The concatenated text "<p> x " is unchanged; only the point where the chunks split
         // moves, and the hash must still differ.
         p.chunks[0].text = "<p> x";
         p.chunks[1].text = " ";
       },
       true},
      {"one more chunk",
       [](CompiledPage& p) {
         // Even an empty literal chunk counts, so the number of chunks feeds the hash.
         p.chunks.push_back({ChunkKind::Literal, "", "", 0, {}});
       },
       true},
      {"section language", [](CompiledPage& p) { p.script_sections[0].language = "JScript"; }, true},
      {"section code", [](CompiledPage& p) { p.script_sections[0].code += " "; }, true},
      {"no section", [](CompiledPage& p) { p.script_sections.clear(); }, true},
      {"chunk file and line",
       [](CompiledPage& p) {
         // File and line are left out of the text hash, so the row expects no change.
         p.chunks[0].file = "/b.asp";
         p.chunks[0].line = 9;
       },
       false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Each row starts from a fresh copy of base so changes never add up across rows.
    CompiledPage changed = base;
    r.change(changed);
    EXPECT_EQ(compute_page_text_hash(changed) != h, r.changes_hash);
  }
}

TEST(LiteralOnlyFallback, ConcatenatesLiteralsOrRefuses) {
  CompiledPage literals;
  literals.chunks.push_back({ChunkKind::Literal, "a", "", 0, {}});
  literals.chunks.push_back({ChunkKind::Literal, "b\n", "", 0, {}});
  // Both outputs start stale to show that each is overwritten, on success and on refusal alike.
  std::string out = "stale", err = "stale";
  EXPECT_TRUE(literal_only_fallback(literals, out, err));
  EXPECT_EQ(out, "ab\n");
  EXPECT_EQ(err, "");

  CompiledPage with_code = literals;
  with_code.chunks.push_back({ChunkKind::Code, "", "", 0, {}});
  EXPECT_FALSE(literal_only_fallback(with_code, out, err));
  // On refusal the output is emptied rather than left holding the joined literals.
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "literal-only fallback cannot evaluate script or expression chunks");
}

TEST(AspErrorDetail, AnyOfTheShownFieldsCounts) {
  const struct {
    const char* name;
    AspErrorData record;
    bool detail;
  } cases[] = {
      {"fresh record: line 0, column -1", {}, false},
      {"number", {.number = -2147467259}, true},
      {"source", {.source = "Corvale"}, true},
      {"description", {.description = "x"}, true},
      {"line", {.line = 1}, true},
      {"column", {.column = 1}, true},
      {"column zero", {.column = 0}, false},
      {"negative line", {.line = -3}, false},
      {"fields not looked at",
       {.asp_code = "0100", .category = "c", .file = "f", .asp_description = "d", .kind = kAspErrorCopiedFromChild},
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(asp_error_has_detail(c.record), c.detail) << c.name;
}

}  // namespace
}  // namespace ombrisa
