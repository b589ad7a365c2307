// read_source_as_utf8: a conversion problem is never an error; the page is
// then used as it was read.
#include <climits>
#include <vector>

#include "compiler/source_text.h"
#include "text/text_helpers.h"

namespace ombrisa {
namespace {

constexpr int kStrictUtf8Flag = 8;

// Converts the bytes from the code page into UTF-8; false when any step of
// the conversion fails.
bool convert_to_utf8(const std::string& bytes, int code_page, std::string& out) {
  if (bytes.size() > static_cast<size_t>(INT_MAX)) return false;
  const int len = static_cast<int>(bytes.size());
  const int n = multibyte_to_wide(code_page, 0, bytes.data(), len, nullptr, 0);
  if (n < 1) return false;
  std::vector<wchar_t> wide(static_cast<size_t>(n) + 1, 0);
  if (multibyte_to_wide(code_page, 0, bytes.data(), len, wide.data(), n) < 1) return false;
  const int m = wide_to_multibyte(kCodePageUtf8, 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
  if (m < 1) return false;
  std::string utf8(static_cast<size_t>(m), '\0');
  if (wide_to_multibyte(kCodePageUtf8, 0, wide.data(), n, utf8.data(), m, nullptr, nullptr) < 1) return false;
  out = std::move(utf8);
  return true;
}

}  // namespace

int read_source_as_utf8(const std::string& path, uint32_t code_page, std::string& out) {
  std::string bytes;
  if (read_file_bytes(path, bytes) != 0) return -1;
  out.clear();
  if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
      static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF) {
    out = bytes.substr(3);
    return 0;
  }
  if (bytes.empty()) return 0;
  int cp = static_cast<int>(code_page);
  if (code_page == 0) {
    if (bytes.size() <= static_cast<size_t>(INT_MAX) &&
        multibyte_to_wide(kCodePageUtf8, kStrictUtf8Flag, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0) >
            0) {
      out = std::move(bytes);
      return 0;
    }
    cp = kCodePageUtf8;
  }
  if (!convert_to_utf8(bytes, cp, out)) out = std::move(bytes);
  return 0;
}

}  // namespace ombrisa
