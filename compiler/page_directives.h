// The page's directive block "<%@ key=value ... %>": its language, code page
// and LCID, and the page text without the block.
#pragma once

#include <cstdint>
#include <string>

#include "compiler/compiled_page.h"

namespace ombrisa {

// Reads the directive block of the text, "<%@ ... %>" (keys language,
// codepage and lcid, in any case): the first block when blanks stand between
// its "<%" and its "@", else the first "<%@"; and removes it from the output
// text, keeping the output map aligned when both maps are given. 0 also when
// there is no block; -1 with a located message on a bad key or value (a code
// page the server does not read). Optional outputs may be null.
int parse_page_directives(const std::string& text, std::string& language, uint32_t* code_page, uint32_t* lcid,
                          std::string& out_text, const OriginMap* in_map, OriginMap* out_map,
                          const std::string* page_path, std::string* error);

// The code page the directive block of the file at `path` names, read from
// its bytes as they lie: the block is ASCII in every code page the server
// reads, so a page the default code page cannot read still says which one it
// was saved in. 0 when it names none, or the file cannot be read.
uint32_t directive_code_page_of_file(const std::string& path);

}  // namespace ombrisa
