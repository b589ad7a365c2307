// Turning a compiled page into the script text its engines parse: the output
// wrappers, the literal blocks Response.WriteBlock reads, the line maps, and
// the grouping of server script sections by engine class.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "compiler/compiled_page.h"
#include "kel.h"
#include "pages/script_line_map.h"

namespace ombrisa {

struct OutputWrappers {
  std::string expression_prefix = "Response.Write(";
  std::string expression_suffix = ")";
  std::string block_prefix = "Response.WriteBlock(";
  std::string block_suffix = ")";
};

// The defaults, replaced pair by pair by what an engine offers through
// IScriptWriteSyntax (asked only when the page writes something).
OutputWrappers choose_output_wrappers(IActiveScript* engine, const CompiledPage& page);

// The chunk's own per-line origins, else `scratch` holding (file, line).
const OriginMap& origin_map_of(const std::string& file, uint32_t line, const OriginMap& own, OriginMap& scratch);
// Appends text and a line feed, and one map entry per line of the text.
// Entries of `spare` at the same positions lend their storage (and are left
// empty); what the map holds is the same with or without one.
void append_with_origins(const std::string& text, const OriginMap& origins, std::string& script, ScriptLineMap& map,
                         ScriptLineMap* spare = nullptr);

// The page's chunks as script text; literals go to `blocks`. A
// spare map (an earlier run's) lends its storage as above.
void generate_page_text(const CompiledPage& page, const OutputWrappers& wrappers, std::string& script,
                        ScriptLineMap& map, std::vector<std::string>& blocks, ScriptLineMap* spare = nullptr);

struct SectionGroup {
  std::string language;  // of the first section of the class
  CLSID clsid{};
  std::string text;
  ScriptLineMap map;
};

struct SectionGroups {
  std::unordered_map<std::string, SectionGroup> by_class;
  std::vector<std::string> order;  // class keys in order of first appearance
};

// Sections of the page's class join the page text; the others are grouped by
// class. False with the message on the first failure.
bool group_script_sections(const CompiledPage& page, const CLSID& page_class, const std::string& default_language,
                           std::string& page_script, ScriptLineMap& page_map, SectionGroups& groups,
                           std::string& error);

// A language name resolved to its engine class; false with the message.
bool resolve_language_class(const std::string& language, CLSID& clsid, std::string& error, int64_t* elapsed_us);

std::string wide_cstr_to_utf8(const wchar_t* text);
// The class identifier as lower-case braced text, "(guid-error)" on failure.
std::string engine_class_text(const CLSID& clsid);

}  // namespace ombrisa
