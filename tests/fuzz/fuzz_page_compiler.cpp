// Whatever the files, compiling a page ends with a page or one message: never
// a crash, a leak or a read outside the folder, and every line of what it
// built is traced to a line of a file it read.
#include "fuzz/fuzz_page_compiler.h"

#include <stdlib.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "compiler/block_parser.h"
#include "compiler/compiled_page.h"
#include "compiler/include_expansion.h"
#include "compiler/page_directives.h"
#include "compiler/source_text.h"

namespace halv_fuzz {

namespace {

constexpr const char* kFileNames[] = {"p.asp", "a.inc", "sub/b.inc", "sub/c.inc"};
constexpr uint32_t kUtf8 = 65001;

// The folder the files are written to, made once for the process and removed
// when it exits.
const std::string& fuzz_folder() {
  static const std::string folder = [] {
    char name[] = "/tmp/halv_fuzz_pages_XXXXXX";
    std::string made = mkdtemp(name) ? name : "";
    if (!made.empty()) mkdir((made + "/sub").c_str(), 0700);
    return made;
  }();
  static const bool removed_at_exit = [] {
    std::atexit([] {
      const std::string& root = fuzz_folder();
      if (root.empty()) return;
      for (const char* name : kFileNames) unlink((root + "/" + name).c_str());
      rmdir((root + "/sub").c_str());
      rmdir(root.c_str());
    });
    return true;
  }();
  (void)removed_at_exit;
  return folder;
}

bool write_file(const std::string& path, std::string_view bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && written;
}

// Lines a text of that many line feeds can have.
uint32_t line_bound(std::string_view text) {
  return static_cast<uint32_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

// An origin is the unknown one, or a line of a file in the folder.
bool origin_is_known(const ombrisa::SourceOriginLine& origin, const std::string& root, uint32_t lines) {
  if (origin.file.empty()) return origin.line == 0;
  return origin.file.compare(0, root.size() + 1, root + "/") == 0 && origin.line >= 1 && origin.line <= lines;
}

bool origins_are_known(const ombrisa::OriginMap& map, const std::string& root, uint32_t lines) {
  for (const ombrisa::SourceOriginLine& origin : map)
    if (!origin_is_known(origin, root, lines)) return false;
  return true;
}

// A map holds one entry per line that holds a byte.
bool map_fits_text(const ombrisa::OriginMap& map, std::string_view text) {
  size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  if (!text.empty() && text.back() != '\n') ++lines;
  return map.size() == lines;
}

// Expands the page's includes: 0 or -1, and false when the result breaks an
// invariant.
bool expand(const std::string& page, const std::string& root, bool parent_paths, uint32_t code_page, uint32_t lines,
            std::string& text, ombrisa::OriginMap& map, std::string& error, int* rc) {
  std::vector<std::string> stack;
  ombrisa::FileDeps deps;
  *rc = ombrisa::expand_includes_recursive(page, root, parent_paths, code_page, stack, deps, text, map, error);
  if (!stack.empty() || (*rc != 0 && *rc != -1 && *rc != ombrisa::kSourceNotText) || (*rc != 0) == error.empty())
    return false;
  if (deps.size() > ombrisa::kMaxIncludeDepth * 2 + 1) return false;
  for (const ombrisa::FileDep& dep : deps)
    if (dep.path.compare(0, root.size(), root) != 0) return false;  // nothing outside the folder is read
  return *rc != 0 || (map_fits_text(map, text) && origins_are_known(map, root, lines));
}

}  // namespace

bool fuzz_page_compiler_one(const uint8_t* data, size_t size) {
  const std::string& root = fuzz_folder();
  if (root.empty()) return true;  // no folder to work in: nothing to check
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const bool parent_paths = !input.empty() && input[0] == '\x02';
  if (parent_paths) input.remove_prefix(1);

  // The files, and the most lines any of them has. A file is written (or
  // removed) only when it changed since the last input: most inputs change one.
  static std::string written[std::size(kFileNames)];
  static bool present[std::size(kFileNames)];
  uint32_t lines = 1;
  bool more = true;
  for (size_t i = 0; i < std::size(kFileNames); ++i) {
    const std::string path = root + "/" + kFileNames[i];
    if (!more) {
      if (present[i]) unlink(path.c_str());
      present[i] = false;
      continue;
    }
    const size_t split = input.find('\x01');
    const std::string_view bytes = input.substr(0, split);
    if (!present[i] || written[i] != bytes) {
      present[i] = false;
      if (!write_file(path, bytes)) return true;
      written[i].assign(bytes);
      present[i] = true;
    }
    lines = std::max(lines, line_bound(bytes));
    more = split != std::string_view::npos;
    if (more) input.remove_prefix(split + 1);
  }

  const std::string page_path = root + "/p.asp";
  std::string text;
  ombrisa::OriginMap map;
  std::string error;
  int rc = 0;
  uint32_t read_code_page = kUtf8;
  if (!expand(page_path, root, parent_paths, kUtf8, lines, text, map, error, &rc)) return false;
  if (rc == ombrisa::kSourceNotText) {
    // As the template cache does: the page's directive names the code page
    // its bytes are in.
    const uint32_t named = ombrisa::directive_code_page_of_file(page_path);
    if (named == 0 || named == kUtf8) return true;
    read_code_page = named;
    error.clear();
    if (!expand(page_path, root, parent_paths, named, lines, text, map, error, &rc)) return false;
  }
  if (rc != 0) return true;

  std::string language, without_directives;
  uint32_t code_page = 0;
  uint32_t lcid = 0;
  rc = ombrisa::parse_page_directives(text, language, &code_page, &lcid, without_directives, nullptr, nullptr,
                                      &page_path, &error);
  if ((rc != 0 && rc != -1) || (rc == -1) == error.empty()) return false;
  if (rc != 0) return true;
  if (code_page != 0 && code_page != read_code_page) {
    text.clear();
    map.clear();
    if (!expand(page_path, root, parent_paths, code_page, lines, text, map, error, &rc)) return false;
    if (rc != 0) return true;
  }

  ombrisa::CompiledPage page;
  rc = ombrisa::parse_asp_blocks(page_path, text, map, "VBScript", page, error);
  if ((rc != 0 && rc != -1) || (rc == -1) == error.empty()) return false;
  if (rc != 0) return page.chunks.empty() && page.script_sections.empty();
  for (const ombrisa::PageChunk& chunk : page.chunks) {
    if (chunk.kind == ombrisa::ChunkKind::Literal && chunk.text.empty()) return false;
    // A block ends at its first "%>".
    if (chunk.kind != ombrisa::ChunkKind::Literal && chunk.text.find("%>") != std::string::npos) return false;
    if (!origins_are_known(chunk.origins, root, lines)) return false;
    if (!chunk.file.empty() && !origin_is_known({chunk.file, chunk.line}, root, lines)) return false;
  }
  for (const ombrisa::ScriptSection& section : page.script_sections)
    if (!origins_are_known(section.origins, root, lines)) return false;
  return true;
}

std::vector<std::string> page_compiler_seed_inputs() {
  using namespace std::string_literals;
  return {
      // Blocks.
      "a<%=x%>b<%y%>",
      "<%= x %>",
      "l1\n<%=%>",
      "<%\r\nstmt\r\n%>",
      "<%\n\nstmt\n\n%>",
      "<% s = \"%>\" %>",
      "a<%@ language=x %>b",
      "<%@ language=x %><%@ y %>",
      "<script>var a;<%= 1 %></script>",
      "<script runat=server>\nx\n</script>rest",
      "<script runat=server>x<%y%>",
      "<script runat=server language=JScript>a</script>\n<SCRIPT RUNAT=\"Server\">\r\nb\r\n</SCRIPT>",
      "<% a <% b %>",
      "x<%",
      "<script runat=server>\n\n\n</script><% x",
      "<% ' <!-- #Include File = \"x\" --> %>",
      "hello<% Request(1) : Session(2) %>",
      // Directive blocks.
      "<%@ language=VBScript codepage=65001 lcid=1033 %>body",
      "<%@ LANGUAGE=JScript CodePage = 1252 %>caf\xE9",
      "<%@ language='VB Script' lcid=\"1041\" %>x",
      "<%@ codepage=4294967296 lcid=4294967295 %>",
      "<%@ EnableSessionState=False %>",
      "<%@ CodePage=932 %>\x93\xFA\x96\x7B\x81",
      "x\n<%@ language lcid=1 %>",
      "<%@ language=\"VBScript %>",
      "<%@ language=x = y %>",
      "\n<%@ foo=1 %>",
      // Includes: nested, relative to the folder, rooted, cyclic, refused.
      "line1\n<!--#include file=\"a.inc\"-->\nline3\x01"
      "a1\n<!--#include file=\"sub/b.inc\"-->a3\x01"
      "b1\nb2",
      "<!--#include file=\"sub/b.inc\"-->\x01\x01<!--#include file=\"c.inc\"-->\x01<%= c %>",
      "<!--#include file=\"/a.inc\"--><%= 1 %>\x01<% a %>",
      "<!--#include file=\"p.asp\"-->",
      "<!--#include file=\"a.inc\"-->\x01<!--#include file=\"a.inc\"-->",
      "<!--#include file=\"nope.inc\"-->",
      "<!--#include virtual=\"a.inc\"-->",
      "<!--#include file='a.inc'-->",
      "<!--#include file=\"a.inc\" x -->",
      "a\n\n<!-- note",
      "<!--->",
      "<!--#include file=\"../a.inc\"-->",
      "\x02<!--#include file=\"sub/b.inc\"-->\x01"
      "A\x01<!--#include file=\"../a.inc\"-->",
      "\x02<!--#include file=\"../../../etc/hostname\"-->",
      "\x02<!--#include file=\"sub/../a.inc\"-->\x01<%@ codepage=1252 %>\xE9",
      "<%@ codepage=1252 %><!--#include file=\"a.inc\"-->\x01\xE9\n<%= \"\xE9\" %>",
      "\xEF\xBB\xBF<%= 1 %>",
      "<!--#include file=\"\"-->",
      "<!--#include file=\"sub\"-->",
      // Empty blocks in an include: each stands at its include's line.
      "\n<!--#include file=\"a.inc\"-->\x01\n<%=%>",
      "\n\n<!--#include file=\"sub/b.inc\"-->x\x01\x01\n<%\n%><%=%>",
      // The directive's grammar: a blank after "#include", file= or virtual=.
      "<!--#includefile=\"a.inc\"-->\x01A",
      "<!--#include-->",
      "<!--#include virtual=\"/sub/b.inc\"-->\x01\x01<!--#include virtual=\"c.inc\"-->\x01C",
      "\x02<!--#include virtual=\"/../a.inc\"-->",
      // Names in another case than on disk.
      "<!--#include file=\"A.INC\"-->\x01<!--#include file=\"SUB/B.inc\"-->\x01b",
      "<!--#include virtual=\"/Sub/C.Inc\"-->\x01\x01\x01c",
      // A directive with blanks after the opening mark.
      "<% @LANGUAGE=VBSCRIPT %><% x %>",
      "<%\r\n  @ codepage=1252 lcid=1033 %>\xE9",
  };
}

}  // namespace halv_fuzz

#ifdef HALV_LIBFUZZER
#include "fuzz/fuzz_bodies.h"

std::vector<std::string> halv_fuzz::seed_inputs() { return halv_fuzz::page_compiler_seed_inputs(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!halv_fuzz::fuzz_page_compiler_one(data, size)) __builtin_trap();
  return 0;
}
#endif
