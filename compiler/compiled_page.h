// The compiled form of a page or of global.asa: a plain value that holds all
// the script host needs to run the page without reading its sources again.
// The page compiler fills it, the template cache copies it around, and a run
// only reads it. Copies are deep; the record refers to nothing outside itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compiler/file_stamp.h"

namespace ombrisa {

// Where one line of assembled text came from. An empty file with line 0 is the
// "unknown" origin that lookups outside a map's range give.
struct SourceOriginLine {
  std::string file;
  uint32_t line = 0;

  bool operator==(const SourceOriginLine&) const = default;
};

// Entry n is the origin of line n + 1 of the text the map travels with: one
// entry per line holding at least one byte; a trailing line feed opens none.
using OriginMap = std::vector<SourceOriginLine>;

// One file a compilation read, in the order files were opened (page first,
// then includes depth first; a file included twice is listed twice).
struct FileDep {
  std::string path;
  FileStamp stamp;  // as stat reported it when the file was read

  bool operator==(const FileDep&) const = default;
};
using FileDeps = std::vector<FileDep>;

// Expression is 1 and Code 2; stored values depend on this order.
enum class ChunkKind : uint32_t {
  Literal = 0,     // text outside any block, as written; never empty
  Expression = 1,  // "<%=" ... "%>": the text after "=", untrimmed
  Code = 2,        // "<%" ... "%>": the text with one line break trimmed at each end
};

struct PageChunk {
  ChunkKind kind = ChunkKind::Literal;
  std::string text;
  // Origin of the first line: origins[0], or for an empty block the origin
  // of the page-text line at which the block's content starts (the page path
  // and that line when the page text came without a map).
  std::string file;
  uint32_t line = 0;
  OriginMap origins;
};

// A <script runat="server"> element of the page, in page order.
struct ScriptSection {
  std::string language;  // as written, else the page language known there, else the default
  std::string code;
  std::string file;
  uint32_t line = 0;
  OriginMap origins;
};

// Bits of CompiledPage::named_item_mask.
enum NamedItemBit : uint32_t {
  kNamedItemResponse = 0x01,
  kNamedItemRequest = 0x02,
  kNamedItemServer = 0x04,
  kNamedItemSession = 0x08,
  kNamedItemApplication = 0x10,
  kNamedItemObjectContext = 0x20,
  kNamedItemAspGlobalTlb = 0x40,
  kNamedItemScriptingNamespace = 0x80,  // also set whenever the page has script sections
};

// A value worked out from a page's text and kept with the page that worked it
// out. A copy, whose text may be changed next, starts without it (0); a move
// keeps it.
struct PageTextMemo {
  uint64_t value = 0;
  PageTextMemo() = default;
  PageTextMemo(const PageTextMemo&) noexcept {}
  PageTextMemo& operator=(const PageTextMemo&) noexcept {
    value = 0;
    return *this;
  }
  PageTextMemo(PageTextMemo&&) noexcept = default;
  PageTextMemo& operator=(PageTextMemo&&) noexcept = default;
};

struct CompiledPage {
  std::string source_path;
  std::string language;    // directive, else first section's, else the default; case kept
  uint32_t lcid = 0;       // lcid directive, 0 when none
  uint32_t code_page = 0;  // set by whoever compiles: directive, else default, else detected
  bool code_page_from_directive = false;
  std::string content_hash;  // the version stamp: 16 lower-case hex digits
  // compute_page_text_hash of the page, set by whoever compiles it so that a
  // run need not hash the text again; 0 when not set.
  PageTextMemo text_hash;
  uint32_t named_item_mask = 0;
  bool include_in_block_suspected = false;  // an include directive sits inside a block; not expanded
  std::vector<PageChunk> chunks;
  std::vector<ScriptSection> script_sections;
  // The files the page was built from, as the template cache keeps them
  // beside the page; empty for pages built by hand (global.asa events).
  FileDeps dependencies;

  // The runtime calls the stamp its version stamp; it is the content hash.
  const std::string& version_stamp() const { return content_hash; }
  std::string& version_stamp() { return content_hash; }
};

// The 64-bit text hash of compiled pages and cache keys: FNV-1a with the FNV
// prime, started from 0x14650fb0739d0383 rather than the published basis.
constexpr uint64_t kPageHashBasis = 0x14650fb0739d0383ull;
constexpr uint64_t kPageHashPrime = 0x100000001b3ull;

uint64_t page_hash_update(uint64_t h, const char* data, size_t len);
// 16 lower-case hexadecimal digits, most significant first.
std::string format_page_hash(uint64_t h);

// Hash of the text's bytes; an empty text gives the basis.
uint64_t compute_page_key(const std::string& text);
// Hash of every input of the script text a page generates: each chunk's kind
// and text, each section's language and code. Never 0.
uint64_t compute_page_text_hash(const CompiledPage& page);
// Hash of base + for each dep: "\n" path "\t" mtime (signed decimal), as text.
std::string compute_content_hash(const std::string& base, const FileDeps& deps);

// Renders a page made only of literal chunks; false with the error text
// "literal-only fallback cannot evaluate script or expression chunks" and an
// empty output when any chunk is not a literal. Script sections are ignored.
bool literal_only_fallback(const CompiledPage& page, std::string& output, std::string& error);

}  // namespace ombrisa
