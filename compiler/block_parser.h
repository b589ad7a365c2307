// The block parser: turns an expanded page text into a CompiledPage of
// literal, expression and code chunks and server script sections, each with
// the origins of its lines.
#pragma once

#include <string>
#include <string_view>

#include "compiler/compiled_page.h"

namespace ombrisa {

// Fills a fresh page from the expanded text and its map: the directive block
// removed, <script runat="server"> elements taken out as sections, the rest
// split at "<%" ... "%>". 0, or -1 with the message (the page left as it was).
int parse_asp_blocks(const std::string& page_path, const std::string& page_text, const OriginMap& page_map,
                     const std::string& default_language, CompiledPage& page, std::string& error);

// Removes one leading line break (CRLF or LF) together with the map's first
// entry, and one trailing line break (the map has no entry for it).
void trim_block_line_breaks(std::string& text, OriginMap& map);

// Whether the text holds what looks like "<!-- #include file="..." (or
// virtual="..."): such a
// directive inside a block or a section is not expanded.
bool contains_include_directive(std::string_view text);

}  // namespace ombrisa
