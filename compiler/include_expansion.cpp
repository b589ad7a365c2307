#include "compiler/include_expansion.h"

#include <sys/stat.h>

#include <algorithm>

#include "compiler/name_case_match.h"
#include "compiler/page_paths.h"
#include "compiler/source_text.h"

namespace ombrisa {
namespace {

constexpr size_t npos = std::string::npos;

// Pops the path when an expansion returns, whatever way it returns.
class StackFrame {
public:
  StackFrame(std::vector<std::string>& stack, const std::string& path) : stack_(stack) { stack_.push_back(path); }
  ~StackFrame() { stack_.pop_back(); }
  StackFrame(const StackFrame&) = delete;
  StackFrame& operator=(const StackFrame&) = delete;

private:
  std::vector<std::string>& stack_;
};

std::string unavailable_message(const std::string& path) {
  return "cannot open file for want of descriptors or memory: " + path;
}

std::string located_message(const std::string& file, uint32_t line, std::string_view message) {
  std::string out = file + ":" + std::to_string(line) + ": ";
  out.append(message);
  return out;
}

// The next occurrence of a marker at or after a position, searched again only
// once the scan has passed the occurrence found last.
class MarkerFinder {
public:
  MarkerFinder(std::string_view text, std::string_view marker) : text_(text), marker_(marker) {}
  size_t next(size_t from) {
    if (!searched_ || (found_ != npos && found_ < from)) {
      found_ = text_.find(marker_, from);
      searched_ = true;
    }
    return found_;
  }

private:
  std::string_view text_;
  std::string_view marker_;
  size_t found_ = npos;
  bool searched_ = false;
};

// Where an include name points (file= and virtual= alike): names starting
// with a separator are taken from the include root, every other name from
// the including file's folder.
std::string resolve_include_target(const std::string& name, const std::string& including_file,
                                   const std::string& include_root) {
  if (!name.empty() && (name[0] == '/' || name[0] == '\\')) {
    if (include_root.empty()) return name;
    size_t first = name.find_first_not_of("/\\");
    if (first == npos) return include_root;
    return resolve_relative_path(include_root, name.substr(first));
  }
  return resolve_relative_path(directory_of_path(including_file), name);
}

}  // namespace

int expand_includes_recursive(const std::string& path, const std::string& include_root, bool enable_parent_paths,
                              uint32_t code_page, std::vector<std::string>& include_stack, FileDeps& deps,
                              std::string& out_text, OriginMap& out_map, std::string& error) {
  if (std::find(include_stack.begin(), include_stack.end(), path) != include_stack.end()) {
    error = "include cycle detected: " + path;
    return -1;
  }
  if (include_stack.size() >= kMaxIncludeDepth) {
    error = "include nesting too deep: " + path;
    return -1;
  }
  StackFrame frame(include_stack, path);

  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    error = "include file not found: " + path;
    return -1;
  }
  // Stamped before reading: a change while we read leaves a newer stamp on
  // the file than the one kept, so the next check compiles again.
  deps.push_back({path, file_stamp_of(st)});

  std::string text;
  uint32_t bad_line = 0;
  const int read = read_source_as_utf8(path, code_page, text, &bad_line);
  if (read == kSourceNotText) {
    error = source_not_text_message(path, bad_line, code_page);
    return kSourceNotText;
  }
  if (read == kSourceUnavailable) {
    error = unavailable_message(path);
    return kSourceUnavailable;
  }
  if (read != 0) {
    error = "failed to read file: " + path;
    return -1;
  }

  const std::string lower = ascii_lower(text);
  const std::string_view tv(text);
  MarkerFinder comments(tv, "<!--"), blocks(tv, "<%"), scripts(lower, "<script");
  LineCounter lines(tv);
  std::string built;
  OriginMap built_map;
  built.reserve(text.size());

  auto append_piece = [&](size_t from, size_t to) {
    if (to <= from) return;
    append_text_from_file_source(tv.substr(from, to - from), path, lines.line_at(from), built, built_map);
  };

  size_t cur = 0;
  while (cur < text.size()) {
    const size_t c = comments.next(cur), b = blocks.next(cur), s = scripts.next(cur);
    const size_t first = std::min({c, b, s});
    if (first == npos) {
      append_piece(cur, text.size());
      break;
    }
    if (first == b) {
      size_t end = tv.find("%>", b + 2);
      if (end == npos) {
        append_piece(cur, text.size());
        break;
      }
      append_piece(cur, end + 2);
      cur = end + 2;
      continue;
    }
    if (first == s) {
      size_t gt = tv.find('>', s);
      if (gt == npos) {
        append_piece(cur, text.size());
        break;
      }
      if (!script_tag_runs_at_server(tv.substr(s, gt + 1 - s))) {
        append_piece(cur, gt + 1);
        cur = gt + 1;
        continue;
      }
      size_t close = lower.find("</script>", gt + 1);
      if (close == npos) {
        append_piece(cur, text.size());
        break;
      }
      append_piece(cur, close + 9);
      cur = close + 9;
      continue;
    }

    // A comment: ordinary, or an include directive.
    append_piece(cur, c);
    const uint32_t line = lines.line_at(c);
    auto fail = [&](std::string_view message) {
      error = located_message(path, line, message);
      return -1;
    };
    size_t e = (text.size() - (c + 4) >= 3) ? tv.find("-->", c + 4) : npos;
    if (e == npos) return fail("unterminated include directive");

    size_t p = c + 4;
    const IncludeHead head = read_include_head(tv, p, e);
    if (head == IncludeHead::None) {
      append_piece(c, e + 3);
      cur = e + 3;
      continue;
    }
    if (head == IncludeHead::Malformed) return fail("include must use file=\"...\" or virtual=\"...\"");
    skip_whitespace(tv, p, e);
    if (p >= e || tv[p] != '"') return fail("include missing opening quote");
    size_t q = tv.find('"', p + 1);
    if (q == npos || q >= e) return fail("include missing closing quote");
    const std::string name(tv.substr(p + 1, q - p - 1));
    size_t after = q + 1;
    skip_whitespace(tv, after, e);
    if (after != e) return fail("unexpected tokens after include directive");
    if (!enable_parent_paths && has_parent_segment(name)) {
      error = format_parent_path_error(path, line, name);
      return -1;
    }

    if (name.find('\0') != npos) return fail("include file name holds a NUL character");
    std::string target = resolve_include_target(name, path, include_root);
    // Parent paths may climb, but never out of the root. The file opened is
    // the one the check saw: ".." taken as text, not after a link.
    if (has_parent_segment(name) && !include_root.empty()) {
      if (!path_stays_below_root(target, include_root)) {
        error = format_parent_path_error(path, line, name);
        return -1;
      }
      target = lexically_normal_path(target);
    }
    // "Header.inc" is header.inc when its folder holds one such name only. A
    // page compiles only when its files changed: its folders are looked at
    // again each time (interval 1).
    if (!take_spelling_on_disk(target, 1)) {
      error = unavailable_message(target);
      return kSourceUnavailable;
    }
    std::string child_text;
    OriginMap child_map;
    if (const int failed = expand_includes_recursive(target, include_root, enable_parent_paths, code_page,
                                                     include_stack, deps, child_text, child_map, error)) {
      return failed;
    }
    append_text_with_origins(
        child_text, [&](uint32_t k) { return k < child_map.size() ? child_map[k] : SourceOriginLine{}; }, built,
        built_map);
    cur = e + 3;
  }

  out_text = std::move(built);
  out_map = std::move(built_map);
  return 0;
}

IncludeHead read_include_head(std::string_view text, size_t& p, size_t e) {
  skip_whitespace(text, p, e);
  // "#include" and a blank: "#includefile=" is an ordinary comment.
  if (e - p < 9 || text[p] != '#' || !starts_with_nocase(text, p + 1, "include") || !is_page_space(text[p + 8]))
    return IncludeHead::None;
  p += 9;
  skip_whitespace(text, p, e);
  // Both name a page path: from the include root with a leading separator,
  // else from the including file's folder.
  if (e - p >= 4 && starts_with_nocase(text, p, "file"))
    p += 4;
  else if (e - p >= 7 && starts_with_nocase(text, p, "virtual"))
    p += 7;
  else
    return IncludeHead::Malformed;
  skip_whitespace(text, p, e);
  if (p >= e || text[p] != '=') return IncludeHead::Malformed;
  ++p;
  return IncludeHead::Complete;
}

std::string find_tag_attribute(std::string_view tag, std::string_view name) {
  size_t p = 0;
  const size_t n = tag.size();
  if (p < n && tag[p] == '<') ++p;
  skip_whitespace(tag, p, n);
  while (p < n && !is_page_space(tag[p]) && tag[p] != '/' && tag[p] != '>') ++p;
  for (;;) {
    skip_whitespace(tag, p, n);
    if (p >= n || tag[p] == '/' || tag[p] == '>') return {};
    size_t name_start = p;
    while (p < n && !is_page_space(tag[p]) && tag[p] != '=' && tag[p] != '/' && tag[p] != '>') ++p;
    const std::string attr = ascii_lower(tag.substr(name_start, p - name_start));
    skip_whitespace(tag, p, n);
    std::string_view value;
    if (p < n && tag[p] == '=') {
      ++p;
      skip_whitespace(tag, p, n);
      if (p < n && (tag[p] == '"' || tag[p] == '\'')) {
        const char quote = tag[p];
        size_t close = tag.find(quote, p + 1);
        size_t end = close == npos ? n : close;
        value = tag.substr(p + 1, end - p - 1);
        p = close == npos ? n : close + 1;
      } else {
        size_t start = p;
        while (p < n && !is_page_space(tag[p]) && tag[p] != '/' && tag[p] != '>') ++p;
        value = tag.substr(start, p - start);
      }
    }
    if (attr == name) {
      size_t b = 0, e = value.size();
      while (b < e && is_page_space(value[b])) ++b;
      while (e > b && is_page_space(value[e - 1])) --e;
      return std::string(value.substr(b, e - b));
    }
    if (p == name_start) ++p;  // a lone "=" or the like must not stall the walk
  }
}

bool script_tag_runs_at_server(std::string_view tag) {
  const std::string lower = ascii_lower(tag);
  if (lower.find("runat=server") != npos || lower.find("runat=\"server\"") != npos ||
      lower.find("runat='server'") != npos) {
    return true;
  }
  return ascii_lower(find_tag_attribute(tag, "runat")) == "server";
}

std::string format_parent_path_error(const std::string& file, uint32_t line, const std::string& include_name) {
  return file + ":" + std::to_string(line) + ": Ombrisa 0131 Disallowed Parent Path The Include file '" +
         include_name + "' cannot contain '..' to indicate the parent directory.";
}

}  // namespace ombrisa
