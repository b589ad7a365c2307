// A call statement written without Call whose argument list is one argument
// in parentheses, `AddOne (v)` or `Clean (a(1))`, passes that argument by
// value: the parentheses belong to the argument, not to the call. The unit's
// entries get a group around such an argument, so that every way a call is
// made sees a value there, as `Call AddOne((v))` gives one.
#include <algorithm>

#include "engine/front/parser.h"

namespace {

bool starts_statement(const std::vector<CodeEntry>& code, std::size_t i) {
  if (i == 0) return true;
  const Word w = code[i - 1].word;
  return ends_statement_word(w) || w == Word::Else;
}

bool ends_at(const std::vector<CodeEntry>& code, std::size_t i) {
  return i >= code.size() || ends_statement_word(code[i].word) || code[i].word == Word::Else ||
         code[i].word == Word::EndOfCode;
}

// The ")" that closes the "(" at `open`, or 0 when none does before the
// statement ends. With `lone`, also 0 when the list holds a "," of its own.
std::size_t matching_close(const std::vector<CodeEntry>& code, std::size_t open, bool lone) {
  int depth = 0;
  for (std::size_t i = open; i < code.size(); ++i) {
    const Word w = code[i].word;
    if (w == Word::Open) ++depth;
    if (w == Word::Close && --depth == 0) return i;
    if ((lone && w == Word::Comma && depth == 1) || ends_statement_word(w) || w == Word::EndOfCode) return 0;
  }
  return 0;
}

// The callee of a statement that starts at `i`: a name, or members after
// names (`obj.Method`, `.Method` inside With). Returns the entry after it.
std::size_t callee_end(const std::vector<CodeEntry>& code, std::size_t i) {
  if (code[i].word == Word::Dot) ++i;
  if (i >= code.size() || code[i].word != Word::At) return 0;
  ++i;
  while (i + 1 < code.size() && code[i].word == Word::Dot && code[i + 1].word == Word::At) i += 2;
  return i;
}

// Whether the entries strictly between `open` and `close` are one name, or a
// name and its own argument list: what a procedure could take by reference.
bool is_reference(const std::vector<CodeEntry>& code, std::size_t open, std::size_t close) {
  const std::size_t first = open + 1;
  if (first >= close || code[first].word != Word::At) return false;
  if (first + 1 == close) return true;
  return code[first + 1].word == Word::Open && matching_close(code, first + 1, false) + 1 == close;
}

}  // namespace

void CParser::group_lone_arguments() {
  // The lists to group (their "(" and ")"), in order; statements never overlap.
  std::vector<std::pair<std::size_t, std::size_t>> lists;
  for (std::size_t i = 0; i < code.size(); ++i) {
    if (!starts_statement(code, i)) continue;
    if (std::find(callStatements.begin(), callStatements.end(), i) != callStatements.end()) continue;
    const std::size_t open = callee_end(code, i);
    if (open == 0 || open >= code.size() || code[open].word != Word::Open) continue;
    const std::size_t close = matching_close(code, open, true);
    if (close == 0 || !ends_at(code, close + 1) || !is_reference(code, open, close)) continue;
    lists.emplace_back(open, close);
    i = close;
  }
  if (lists.empty()) return;
  std::vector<CodeEntry> grouped;
  grouped.reserve(code.size() + 2 * lists.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const bool opens = next < lists.size() && i == lists[next].first;
    const bool closes = next < lists.size() && i == lists[next].second;
    // The group's "(" and ")" are copies of the list's, inside it.
    if (opens || closes) grouped.push_back(code[i]);
    grouped.push_back(std::move(code[i]));
    if (closes) ++next;
  }
  // Labels keep pointing at their own entries.
  for (auto& label : unit.labels) {
    std::size_t shift = 0;
    for (const auto& [open, close] : lists) shift += (label.second > open ? 1 : 0) + (label.second >= close ? 1 : 0);
    label.second += shift;
  }
  code.swap(grouped);
}
