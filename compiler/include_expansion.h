// Include expansion: reads a page and every file it includes through
// "<!--#include file="..."-->" (or virtual="...") comments, and produces one
// text in which each directive is replaced by the included file's own
// expanded text, with the origin of every line and the list of files read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/compiled_page.h"

namespace ombrisa {

// Nested includes deeper than this fail the page, so that a file including
// itself under another spelling ("./a.inc") cannot exhaust the stack.
constexpr size_t kMaxIncludeDepth = 64;

// 0 with the expanded text and its map replaced; -1, kSourceNotText when a
// file's bytes are no text of the code page, or kSourceUnavailable when a
// file could not be opened for want of descriptors or memory, with exactly
// one message in `error` (the outputs untouched, `deps` possibly grown). The
// include stack is given back as it was passed.
int expand_includes_recursive(const std::string& path, const std::string& include_root, bool enable_parent_paths,
                              uint32_t code_page, std::vector<std::string>& include_stack, FileDeps& deps,
                              std::string& out_text, OriginMap& out_map, std::string& error);

// How a comment's text, from `p` up to its "-->" at `e`, opens: not as an
// include directive; as one with neither file= nor virtual=; or complete up
// to its "=", with `p` moved past it.
enum class IncludeHead { None, Malformed, Complete };
IncludeHead read_include_head(std::string_view text, size_t& p, size_t e);

// Value of an attribute of an open tag (name given in lower case), case kept;
// empty when absent.
std::string find_tag_attribute(std::string_view tag, std::string_view name);

// Whether an open "<script ...>" tag asks to run at the server.
bool script_tag_runs_at_server(std::string_view tag);

std::string format_parent_path_error(const std::string& file, uint32_t line, const std::string& include_name);

}  // namespace ombrisa
