/*
 * Splits an ASP page into the parts a compiled page is made of. Directives are parsed first,
 * giving the language, the LCID and the remaining text with its per-line origin map.
 * take_script_sections then lifts server-side script elements out as ScriptSections and leaves the
 * rest as page text. That text is cut at <% ... %> into literal, expression and code chunks, each
 * carrying the file and line it came from, which may be an include's. METADATA comments are then
 * stripped from literals, empty literals dropped, and the results stored in the CompiledPage.
 */
#include "compiler/block_parser.h"

#include "compiler/include_expansion.h"
#include "compiler/metadata_comments.h"
#include "compiler/named_item_mask.h"
#include "compiler/page_directives.h"
#include "compiler/source_text.h"

namespace ombrisa {
namespace {

constexpr size_t npos = std::string::npos;

struct Slice {
  std::string text;
  OriginMap origins;
};

// First pass: server script sections out, everything else into the page text.
struct SectionPass {
  std::string page_text;
  OriginMap page_map;
  std::vector<ScriptSection> sections;
  bool include_suspected = false;
};

// Tags are found in a lowercase copy so they match in any case, while slices come from the
// original text at the same offsets. A tag missing its '>' or its closing tag leaves the rest as
// page text; 9 is the length of "</script>".
void take_script_sections(const std::string& page_path, const std::string& t, const OriginMap& m,
                          const std::string& default_language, std::string& language, SectionPass& out) {
  const std::string lower = ascii_lower(t);
  LineCounter lines(t);
  auto keep = [&](size_t from, size_t to) {
    if (to > from) append_slice_at_line(t, m, from, to - from, lines.line_at(from), out.page_text, out.page_map);
  };
  size_t p = 0;
  for (;;) {
    const size_t open = lower.find("<script", p);
    if (open == npos) {
      keep(p, t.size());
      return;
    }
    keep(p, open);
    const size_t gt = t.find('>', open);
    if (gt == npos) {
      keep(open, t.size());
      return;
    }
    const std::string_view tag = std::string_view(t).substr(open, gt + 1 - open);
    const bool at_server = script_tag_runs_at_server(tag);
    const size_t close = lower.find("</script>", gt + 1);
    if (close == npos) {
      keep(open, t.size());
      return;
    }
    // A client script stays verbatim in the page text, so any <% %> inside it is still parsed as a
    // block.
    if (!at_server) {
      keep(open, close + 9);
      p = close + 9;
      continue;
    }
    ScriptSection section;
    // A section's language is its own attribute, else the page's so far, else the default; the
    // first section fills the page language when directives set none.
    section.language = find_tag_attribute(tag, "language");
    if (section.language.empty()) section.language = language;
    if (section.language.empty()) section.language = default_language;
    if (language.empty()) language = section.language;
    const size_t code_start = gt + 1;
    append_slice_at_line(t, m, code_start, close - code_start, lines.line_at(code_start), section.code,
                         section.origins);
    trim_block_line_breaks(section.code, section.origins);
    if (!section.origins.empty()) {
      section.file = section.origins.front().file;
      section.line = section.origins.front().line;
    } else {
      section.file = page_path;
      section.line = lines.line_at(code_start);
    }
    // The flag is only raised here; the directive itself stays in the code.
    if (contains_include_directive(section.code)) out.include_suspected = true;
    out.sections.push_back(std::move(section));
    p = close + 9;
  }
}

// Only code chunks lose their outer line breaks; an expression keeps its text whole.
PageChunk make_chunk(ChunkKind kind, const std::string& p, const OriginMap& pm, size_t from, size_t to,
                     uint32_t from_line, const std::string& page_path) {
  PageChunk chunk;
  chunk.kind = kind;
  append_slice_at_line(p, pm, from, to - from, from_line, chunk.text, chunk.origins);
  if (kind == ChunkKind::Code) trim_block_line_breaks(chunk.text, chunk.origins);
  if (!chunk.origins.empty()) {
    chunk.file = chunk.origins.front().file;
    chunk.line = chunk.origins.front().line;
  } else if (!pm.empty()) {
    // An empty block adds no line of its own: it stands where the line it
    // starts on came from, which may be an include's.
    const SourceOriginLine origin = from_line >= 1 && from_line <= pm.size() ? pm[from_line - 1]
                                                                             : SourceOriginLine{};
    chunk.file = origin.file;
    chunk.line = origin.line;
  } else {
    chunk.file = page_path;
    chunk.line = from_line;
  }
  return chunk;
}

}  // namespace

int parse_asp_blocks(const std::string& page_path, const std::string& page_text, const OriginMap& page_map,
                     const std::string& default_language, CompiledPage& page, std::string& error) {
  std::string language, t;
  uint32_t lcid = 0;
  OriginMap m;
  if (parse_page_directives(page_text, language, nullptr, &lcid, t, &page_map, &m, &page_path, &error) != 0)
    return -1;

  SectionPass pass;
  take_script_sections(page_path, t, m, default_language, language, pass);
  if (language.empty()) language = default_language;

  const std::string& p = pass.page_text;
  const OriginMap& pm = pass.page_map;
  LineCounter lines(p);
  std::vector<PageChunk> chunks;
  bool include_suspected = pass.include_suspected;
  size_t pos = 0;
  while (pos < p.size()) {
    const size_t open = p.find("<%", pos);
    if (open == npos) {
      chunks.push_back(make_chunk(ChunkKind::Literal, p, pm, pos, p.size(), lines.line_at(pos), page_path));
      break;
    }
    if (open > pos)
      chunks.push_back(make_chunk(ChunkKind::Literal, p, pm, pos, open, lines.line_at(pos), page_path));
    // "<%=" starts an expression: for "<%= x %>" at 0, content starts at 3 and the chunk text is "
    // x ".
    const bool expression = open + 2 < p.size() && p[open + 2] == '=';
    const size_t content = open + (expression ? 3 : 2);
    // Blocks do not nest: the first "%>" after the content ends the block wherever it stands.
    const size_t close = p.find("%>", content);
    if (close == npos) {
      error = page_path + ":" + std::to_string(lines.line_at(open)) + ": unterminated ASP block";
      return -1;
    }
    PageChunk chunk = make_chunk(expression ? ChunkKind::Expression : ChunkKind::Code, p, pm, content, close,
                                 lines.line_at(content), page_path);
    if (chunk.kind == ChunkKind::Code && contains_include_directive(chunk.text)) include_suspected = true;
    chunks.push_back(std::move(chunk));
    pos = close + 2;
  }

  // METADATA comments are the server's, never sent.
  bool names_ado = false;
  // The call comes first in the || so every literal is stripped even after one has named ADO.
  for (PageChunk& chunk : chunks)
    if (chunk.kind == ChunkKind::Literal) names_ado = take_metadata_comments(chunk.text) || names_ado;
  // Only literals left empty are dropped; code and expression chunks stay even when empty.
  std::erase_if(chunks, [](const PageChunk& c) { return c.kind == ChunkKind::Literal && c.text.empty(); });

  page.source_path = page_path;
  page.language = std::move(language);
  page.lcid = lcid;
  page.content_hash.clear();
  page.chunks = std::move(chunks);
  page.script_sections = std::move(pass.sections);
  // Only raised, so a flag set on the page before stays set.
  if (include_suspected) page.include_in_block_suspected = true;
  // Computed once chunks and sections are in place, as it is passed the whole page.
  page.named_item_mask = compute_named_item_mask(page);
  // ADO's constants come with its type library, as classic ASP gives them.
  if (names_ado) page.named_item_mask |= kNamedItemAspGlobalTlb;
  return 0;
}

// Removes one leading and one trailing line break, CRLF or LF: "\r\nx\r\n" becomes "x". Only the
// leading one drops a map entry, the first line's, which the text no longer has.
void trim_block_line_breaks(std::string& text, OriginMap& map) {
  size_t lead = 0;
  if (text.compare(0, 2, "\r\n") == 0)
    lead = 2;
  else if (!text.empty() && text[0] == '\n')
    lead = 1;
  if (lead) {
    text.erase(0, lead);
    if (!map.empty()) map.erase(map.begin());
  }
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
    text.resize(text.size() - 2);
  else if (!text.empty() && text.back() == '\n')
    text.pop_back();
}

// Walks each "<!--" ... "-->" comment; it counts when read_include_head reports a complete head
// and a quote follows after whitespace. An unclosed comment ends the search with false.
bool contains_include_directive(std::string_view text) {
  size_t from = 0;
  for (;;) {
    const size_t open = text.find("<!--", from);
    if (open == npos) return false;
    const size_t e = text.find("-->", open + 4);
    if (e == npos) return false;
    size_t p = open + 4;
    if (read_include_head(text, p, e) == IncludeHead::Complete) {
      skip_whitespace(text, p, e);
      if (p < e && text[p] == '"') return true;
    }
    from = e + 3;
  }
}

}  // namespace ombrisa
