// The texts of HTTP statuses, one row per code: the reason phrase a page reads
// back from Response.Status, and the text of the status lines the server
// writes. The server, the host and the intrinsic objects all read this table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

struct CHttpStatusText {
  uint16_t code;
  const char* phrase;  // what Response.Status reads back after the code
  // What a status line the host writes says; null where a page's status line
  // says "OK" (the server's own refusals then carry the phrase).
  const char* line;
};

// Sorted by code for the binary search.
inline constexpr CHttpStatusText kCHttpStatusTexts[] = {
    {100, "Continue", nullptr},
    {101, "Switching Protocols", nullptr},
    {102, "Processing", nullptr},
    {103, "Early Hints", nullptr},
    {200, "OK", "OK"},
    {201, "Created", "Created"},
    {202, "Accepted", nullptr},
    {203, "Non-Authoritative Information", nullptr},
    {204, "No Content", "No Content"},
    {205, "Reset Content", nullptr},
    {206, "Partial Content", "Partial Content"},
    {207, "Multi-Status", nullptr},
    {208, "Already Reported", nullptr},
    {226, "IM Used", nullptr},
    {300, "Multiple Choices", nullptr},
    {301, "Moved Permanently", "Moved Permanently"},
    {302, "Found", "Found"},
    {303, "See Other", nullptr},
    {304, "Not Modified", "Not Modified"},
    {305, "Use Proxy", nullptr},
    {307, "Temporary Redirect", nullptr},
    {308, "Permanent Redirect", nullptr},
    {400, "Bad Request", "Bad Request"},
    {401, "Unauthorized", "Unauthorized"},
    {402, "Payment Required", nullptr},
    {403, "Forbidden", "Forbidden"},
    {404, "Not Found", "Not Found"},
    {405, "Method Not Allowed", "Method Not Allowed"},
    {406, "Not Acceptable", nullptr},
    {407, "Proxy Authentication Required", nullptr},
    {408, "Request Timeout", nullptr},
    {409, "Conflict", nullptr},
    {410, "Gone", nullptr},
    {411, "Length Required", nullptr},
    {412, "Precondition Failed", nullptr},
    {413, "Payload Too Large", "Payload Too Large"},
    {414, "URI Too Long", "Request-URI Too Long"},
    {415, "Unsupported Media Type", nullptr},
    {416, "Range Not Satisfiable", nullptr},
    {417, "Expectation Failed", "Expectation Failed"},
    {421, "Misdirected Request", nullptr},
    {422, "Unprocessable Entity", nullptr},
    {423, "Locked", nullptr},
    {424, "Failed Dependency", nullptr},
    {425, "Too Early", nullptr},
    {426, "Upgrade Required", nullptr},
    {428, "Precondition Required", nullptr},
    {429, "Too Many Requests", nullptr},
    {431, "Request Header Fields Too Large", "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons", nullptr},
    {500, "Internal Server Error", "Internal Server Error"},
    {501, "Not Implemented", "Not Implemented"},
    {502, "Bad Gateway", "Bad Gateway"},
    {503, "Service Unavailable", "Service Unavailable"},
    {504, "Gateway Timeout", nullptr},
    {505, "HTTP Version Not Supported", nullptr},
    {506, "Variant Also Negotiates", nullptr},
    {507, "Insufficient Storage", nullptr},
    {508, "Loop Detected", nullptr},
    {510, "Not Extended", nullptr},
    {511, "Network Authentication Required", nullptr},
};

constexpr bool CHttpStatus_sorted() {
  for (size_t i = 1; i < std::size(kCHttpStatusTexts); ++i)
    if (kCHttpStatusTexts[i - 1].code >= kCHttpStatusTexts[i].code) return false;
  return true;
}
static_assert(CHttpStatus_sorted(), "status texts are searched by code");

// The row of a code, or null.
constexpr const CHttpStatusText* CHttpStatus_row(int code) {
  size_t lo = 0, hi = std::size(kCHttpStatusTexts);
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (kCHttpStatusTexts[mid].code == code) return &kCHttpStatusTexts[mid];
    if (kCHttpStatusTexts[mid].code < code)
      lo = mid + 1;
    else
      hi = mid;
  }
  return nullptr;
}

// The reason phrase of a code, or null for a code without one.
constexpr const char* CHttpStatus_phrase(int code) {
  const CHttpStatusText* row = CHttpStatus_row(code);
  return row ? row->phrase : nullptr;
}

// The text of the status line of a page's or the host's answer: "OK" for the
// codes without a line text.
constexpr const char* CHttpStatus_line_text(int code) {
  if (code == 200) return "OK";  // nearly every page
  const CHttpStatusText* row = CHttpStatus_row(code);
  return row && row->line ? row->line : "OK";
}

// The text of the status line of an answer the server refuses a request with:
// the line text, else the phrase.
constexpr const char* CHttpStatus_refusal_text(int code) {
  const CHttpStatusText* row = CHttpStatus_row(code);
  if (!row) return "OK";
  return row->line ? row->line : row->phrase;
}
