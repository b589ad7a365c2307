// After a successful read the tree is written with WriteJSON and read again;
// the second tree must equal the first.
#include <string>
#include <string_view>

#include "fuzz/fuzz_bodies.h"
#include "objects/dispatch_toolkit.h"
#include "objects/json_dispatch.h"
#include "objects/json_golden_bodies.h"
#include "objects/response_json_writer.h"
#include "text/text_helpers.h"

namespace halv_fuzz {

namespace {

using namespace ombrisa;

// Text as it reaches a script: ill-formed UTF-8 replaced, NULs kept.
std::string as_seen(const std::string& utf8) {
  // The text makes a round trip through a BSTR, so it gets the same replacement of ill-formed
  // UTF-8 that a script would see; a null BSTR counts as empty text.
  BSTR b = bstr_from_utf8(utf8);
  const std::wstring wide = b ? std::wstring(b, SysStringLen(b)) : std::wstring();
  SysFreeString(b);
  // wide_to_utf8 stops at a NUL: convert the runs between NULs.
  std::string out;
  size_t start = 0;
  // Each pass converts one run up to the next NUL, or to the end, and puts the NUL back. For
  // L"a\0b" the runs "a" and "b" give "a", '\0', "b".
  for (;;) {
    const size_t nul = wide.find(L'\0', start);
    out += wide_to_utf8(wide.substr(start, nul == std::wstring::npos ? std::wstring::npos : nul - start));
    if (nul == std::wstring::npos) return out;
    out.push_back('\0');
    start = nul + 1;
  }
}

// Numbers are compared by their text, so writing must keep a number's exact spelling. Kinds other
// than boolean, number, string and object count as equal once the kinds match.
bool same_tree(const JsonValue& a, const JsonValue& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case kJsonBoolean:
      return a.boolean == b.boolean;
    case kJsonNumber:
      return a.number_text == b.number_text;
    case kJsonString:
      // Only the first tree's texts go through as_seen: the second tree was read from text written
      // from the script values.
      return as_seen(a.text) == b.text;
    case kJsonObject:
      if (a.members.size() != b.members.size()) return false;
      for (size_t i = 0; i < a.members.size(); ++i) {
        if (as_seen(a.members[i].name) != b.members[i].name) return false;
        if (!same_tree(*a.members[i].value, *b.members[i].value)) return false;
      }
      return true;
    default:
      return true;
  }
}

}  // namespace

bool fuzz_json_body_one(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  JsonNode root;
  std::string error;
  // A refused body passes only if it left an error message and a root with no members.
  if (!read_json_body("application/json", body, root, error)) return !error.empty() && root->members.empty();

  _variant_t value;
  // The root must become a dispatch object; a failed conversion or any other type breaks the
  // invariant.
  if (FAILED(json_value_to_variant(root, &value)) || value.vt != VT_DISPATCH) return false;
  std::string written, write_error;
  if (FAILED(write_json_value(&value, written, write_error))) return false;
  JsonNode again;
  if (!read_json_body("application/json", written, again, error)) return false;
  return same_tree(*root, *again);
}

std::vector<std::string> json_seed_inputs() {
  std::vector<std::string> seeds;
  for (const auto& g : halv_test::json_golden_bodies()) seeds.emplace_back(g.body);
  return seeds;
}

}  // namespace halv_fuzz

#ifdef HALV_LIBFUZZER
std::vector<std::string> halv_fuzz::seed_inputs() { return halv_fuzz::json_seed_inputs(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!halv_fuzz::fuzz_json_body_one(data, size)) __builtin_trap();
  return 0;
}
#endif
