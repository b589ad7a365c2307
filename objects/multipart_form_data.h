// The strict parser of multipart/form-data request bodies and the parsed form
// data that the Request object keeps. Every read is checked against the end of
// the body; a part's content is copied once into a byte vector that every copy
// of the part shares.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ombrisa {

using SharedBytes = std::shared_ptr<const std::vector<uint8_t>>;

struct MultipartFormDataPart {
  std::string name;          // as sent, never empty
  bool is_file = false;      // a filename parameter was given, even an empty one
  std::string file_name;     // the client's name as sent: not safe to use in a path
  std::string content_type;  // trimmed; empty when absent
  SharedBytes data;          // the content between the header block and the next delimiter

  size_t size() const { return data ? data->size() : 0; }
};

struct MultipartFormData {
  std::vector<std::string> names;                              // distinct names in order of first appearance
  std::unordered_map<std::string, std::vector<size_t>> index;  // name -> positions in parts
  std::vector<MultipartFormDataPart> parts;                    // body order

  void clear();
  // Copies of the parts recorded under `name` (byte for byte), in body order.
  std::vector<MultipartFormDataPart> parts_named(const std::string& name) const;
};

// The request's form-data state: parsed once, on the first access; a failure
// stays for the rest of the request.
struct MultipartRequestState {
  MultipartFormData multipart;
  bool multipart_parsed = false;
  bool multipart_failed = false;
  std::string multipart_error;

  void clear();
  // Parses on the first call. True when the form data can be handed out;
  // false when the body failed (multipart_error holds the text).
  bool ensure_parsed(std::string_view method, std::string_view content_type, std::string_view body);
};

// The value of the first header line of a CR LF separated block whose name
// matches (ASCII case-insensitive, both trimmed); empty when there is none.
std::string find_header_value(std::string_view block, std::string_view name);

// Looks up a name=value parameter in a ";"-separated list. Quoted values may
// use " or ' and a backslash escape. The first match wins; an empty value
// still counts as found.
bool find_header_parameter(std::string_view text, std::string_view name, std::string& value);

// Parses a body sent with the given Content-Type. A request that is not a POST
// or not multipart/form-data parses to no parts. On failure `error` holds the
// text and `out` is left empty.
bool parse_multipart_form_data(std::string_view method, std::string_view content_type, std::string_view body,
                               MultipartFormData& out, std::string& error);

}  // namespace ombrisa
