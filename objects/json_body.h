// The reader of application/json request bodies: strict JSON without arrays,
// an object at the root, into a tree of JsonValue nodes. Every read is checked
// against the end of the body and nesting is bounded, so no body can exhaust
// the stack.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ombrisa {

struct JsonValue;
using JsonNode = std::shared_ptr<JsonValue>;

enum JsonKind : int32_t { kJsonNull = 0, kJsonBoolean = 1, kJsonNumber = 2, kJsonString = 3, kJsonObject = 4 };

struct JsonMember {
  std::string name;
  JsonNode value;
};

struct JsonValue {
  int32_t kind = kJsonNull;
  bool boolean = false;
  std::string number_text;          // exactly as it stood in the body
  std::string text;                 // UTF-8 after escapes; may hold NUL bytes
  std::vector<JsonMember> members;  // body order, duplicates kept

  static JsonNode make_object() {
    auto node = std::make_shared<JsonValue>();
    node->kind = kJsonObject;
    return node;
  }
};

// Deepest object nesting a body may have; the root object is level 1.
constexpr int kJsonBodyMaxDepth = 512;

// Reads one value at `pos` (white space before it skipped). On failure `error`
// holds the text and `pos` is where reading stopped.
bool parse_json_value(std::string_view text, size_t& pos, JsonValue& result, std::string& error, int depth = 0);
// Reads a string literal starting at the double quote at `pos`.
bool parse_json_string(std::string_view text, size_t& pos, std::string& result, std::string& error);
// Appends the code point in UTF-8.
void append_utf8(std::string& out, uint32_t code_point);

// The first member whose name equals `name` byte for byte, or null.
const JsonMember* find_json_member(const JsonValue& object, std::string_view name);

// Reads a whole body sent with the given Content-Type. Another media type, or
// a body of white space only, gives an empty object. On failure `error` holds
// the text and `root` is an empty object.
bool read_json_body(std::string_view content_type, std::string_view body, JsonNode& root, std::string& error);

// The request's JSON body state: read once, on the first access; a failure
// stays for the rest of the request.
struct JsonRequestState {
  bool json_parsed = false;
  std::string json_error;
  JsonNode json_root;

  void clear();
  // Reads on the first call. True when the root can be handed out.
  bool ensure_read(std::string_view content_type, std::string_view body);
};

}  // namespace ombrisa
