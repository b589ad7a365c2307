/*
 * Builds the script text a page's engines parse from a compiled page. choose_output_wrappers asks
 * the engine for its write syntax only when some chunk writes output. generate_page_text turns
 * each chunk into script text, moving literal text into a blocks list that the script refers to by
 * index. append_with_origins records one line-map entry per generated line, which lets engine
 * positions be mapped back to page file and line. group_script_sections resolves each server
 * section's language to an engine class, adding sections of the page's class to the page script
 * and grouping the rest per class in first-seen order.
 */
#include "pages/script_text.h"

#include <chrono>

#include "runtime/script_host_interface.h"
#include "text/text_helpers.h"

namespace ombrisa {

namespace {

bool is_blank(const std::string& text) { return trim(text).empty(); }

// Whether a chunk is page text that is written: all of it, white space alone
// included, as it stands (the line breaks between the blocks of a CSV or
// text/plain page are lines of what it shows).
bool literal_is_written(const PageChunk& chunk) { return chunk.kind == ChunkKind::Literal && !chunk.text.empty(); }

// Takes a pair of wrappers from the engine; keeps `prefix`/`suffix` unless
// the call succeeds with both strings.
template <typename Call>
void take_wrappers(Call call, std::string& prefix, std::string& suffix) {
  // Both start null and are freed on every path, including failure, or when the engine fills only
  // one of them.
  BSTR p = nullptr, s = nullptr;
  HRESULT hr = call(&p, &s);
  // A pair is taken only whole, so a prefix is never combined with a suffix from a different
  // source.
  if (SUCCEEDED(hr) && p && s) {
    prefix = wide_cstr_to_utf8(p);
    suffix = wide_cstr_to_utf8(s);
  }
  SysFreeString(p);
  SysFreeString(s);
}

int64_t elapsed_us(std::chrono::steady_clock::time_point since) {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - since).count();
  return us < 0 ? 0 : us;
}

}  // namespace

std::string wide_cstr_to_utf8(const wchar_t* text) { return text ? wide_to_utf8(text) : std::string(); }

std::string engine_class_text(const CLSID& clsid) {
  wchar_t buffer[64];
  // StringFromGUID2 returns the count written including the terminator, or 0 when the buffer is
  // too small; a braced GUID needs 39 characters, so 64 is enough.
  if (StringFromGUID2(&clsid, buffer, 64) < 1) return "(guid-error)";
  return wide_to_utf8(buffer);
}

OutputWrappers choose_output_wrappers(IActiveScript* engine, const CompiledPage& page) {
  OutputWrappers wrappers;
  bool has_expression = false, has_literal = false;
  for (const PageChunk& chunk : page.chunks) {
    if (chunk.kind == ChunkKind::Expression) has_expression = true;
    if (literal_is_written(chunk)) has_literal = true;
  }
  // With no engine, or no expression and no written literal, the defaults come back unchanged and
  // the engine is never queried.
  if (!engine || (!has_expression && !has_literal)) return wrappers;
  IScriptWriteSyntax* syntax = nullptr;
  if (FAILED(engine->QueryInterface(IID_IScriptWriteSyntax, reinterpret_cast<void**>(&syntax))) || !syntax)
    return wrappers;
  if (has_expression)
    take_wrappers([&](BSTR* p, BSTR* s) { return syntax->GetExpressionWrappers(p, s); }, wrappers.expression_prefix,
                  wrappers.expression_suffix);
  if (has_literal)
    take_wrappers([&](BSTR* p, BSTR* s) { return syntax->GetBlockWrappers(p, s); }, wrappers.block_prefix,
                  wrappers.block_suffix);
  syntax->Release();
  return wrappers;
}

// The returned reference may be `scratch`, so it is valid only until the next call that uses the
// same scratch; both loops use it before that happens.
const OriginMap& origin_map_of(const std::string& file, uint32_t line, const OriginMap& own, OriginMap& scratch) {
  if (!own.empty()) return own;
  scratch.clear();
  scratch.push_back({file, line});
  return scratch;
}

void append_with_origins(const std::string& text, const OriginMap& origins, std::string& script, ScriptLineMap& map,
                         ScriptLineMap* spare) {
  script += text;
  script += '\n';
  // Each newline-separated piece becomes one map entry, with one trailing CR dropped. For example,
  // "a\r\nb" gives entries "a" and "b", and empty text still gives one empty entry, matching the
  // "\n" added to the script.
  size_t start = 0, index = 0;
  while (true) {
    size_t end = text.find('\n', start);
    size_t stop = end == std::string::npos ? text.size() : end;
    size_t length = stop - start;
    if (length > 0 && text[stop - 1] == '\r') --length;
    const size_t at = map.lines.size();
    // `at` is the position in the whole map, not in this text, so the spare entry reused is the
    // one that held the same script line last time.
    if (spare && at < spare->lines.size() && at < spare->origins.size()) {
      // Written over an earlier run's entry: its strings keep their storage.
      map.origins.push_back(std::move(spare->origins[at]));
      SourceOriginLine& origin = map.origins.back();
      if (index < origins.size()) {
        origin.file.assign(origins[index].file);
        origin.line = origins[index].line;
      } else {
        origin.file.clear();
        origin.line = 0;
      }
      map.lines.push_back(std::move(spare->lines[at]));
      map.lines.back().assign(text, start, length);
    } else {
      map.origins.push_back(index < origins.size() ? origins[index] : SourceOriginLine{});
      map.lines.emplace_back(text, start, length);
    }
    ++index;
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

void generate_page_text(const CompiledPage& page, const OutputWrappers& w, std::string& script, ScriptLineMap& map,
                        std::vector<std::string>& blocks, ScriptLineMap* spare) {
  // Reserving the spare's size up front covers a run that regenerates the same page, so the map
  // does not reallocate.
  if (spare) {
    map.origins.reserve(map.origins.size() + spare->origins.size());
    map.lines.reserve(map.lines.size() + spare->lines.size());
  }
  OriginMap scratch;
  std::string generated;
  for (const PageChunk& chunk : page.chunks) {
    const OriginMap& origins = origin_map_of(chunk.file, chunk.line, chunk.origins, scratch);
    switch (chunk.kind) {
      case ChunkKind::Expression:
        generated = w.expression_prefix + chunk.text + w.expression_suffix;
        break;
      case ChunkKind::Literal:
        // A skipped empty literal adds no block, no script line and no map entry.
        if (!literal_is_written(chunk)) continue;
        blocks.push_back(chunk.text);
        // The argument is the block's index in `blocks`: with the default wrappers, the first
        // written literal becomes Response.WriteBlock(0).
        generated = w.block_prefix + std::to_string(blocks.size() - 1) + w.block_suffix;
        break;
      case ChunkKind::Code:
        generated = chunk.text;
        break;
    }
    append_with_origins(generated, origins, script, map, spare);
  }
}

bool resolve_language_class(const std::string& language, CLSID& clsid, std::string& error, int64_t* elapsed) {
  std::wstring wide = utf8_to_wide(language);
  // A name that converts to nothing is refused before CLSIDFromProgID is called.
  if (wide.empty()) {
    error = "invalid @language value";
    return false;
  }
  auto start = std::chrono::steady_clock::now();
  HRESULT hr = CLSIDFromProgID(wide.c_str(), &clsid);
  if (elapsed) *elapsed = elapsed_us(start);
  if (FAILED(hr)) {
    error = "CLSIDFromProgID failed for language=" + language + " hr=" + hresult_hex(hr);
    return false;
  }
  return true;
}

bool group_script_sections(const CompiledPage& page, const CLSID& page_class, const std::string& default_language,
                           std::string& page_script, ScriptLineMap& page_map, SectionGroups& groups,
                           std::string& error) {
  groups.by_class.max_load_factor(1.0f);
  OriginMap scratch;
  for (const ScriptSection& section : page.script_sections) {
    const OriginMap& origins = origin_map_of(section.file, section.line, section.origins, scratch);
    // Precedence is the section's trimmed language, then the page's, then the default. Blank code
    // is skipped before the missing-language check, so a blank section never fails.
    std::string language = trim(section.language);
    if (language.empty()) language = page.language;
    if (language.empty()) language = default_language;
    if (is_blank(section.code)) continue;
    if (language.empty()) {
      error = kNoScriptLanguageMessage;
      return false;
    }
    CLSID clsid{};
    if (!resolve_language_class(language, clsid, error, nullptr)) return false;
    if (clsid == page_class) {
      append_with_origins(section.code, origins, page_script, page_map);
      continue;
    }
    std::string key = engine_class_text(clsid);
    // The key is the class text rather than the name, so two names that resolve to one class share
    // a group. The group keeps the first section's language, and `order` records each class only
    // once.
    auto [it, inserted] = groups.by_class.try_emplace(key);
    if (inserted) {
      it->second.language = language;
      it->second.clsid = clsid;
      groups.order.push_back(key);
    }
    append_with_origins(section.code, origins, it->second.text, it->second.map);
  }
  return true;
}

}  // namespace ombrisa
