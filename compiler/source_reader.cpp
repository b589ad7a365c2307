// read_source_as_utf8: a page's bytes become UTF-8 through its code page, or
// the read fails; a page is never used as bytes it was not meant as.
#include "compiler/source_text.h"
#include "text/code_pages.h"

namespace ombrisa {

int read_source_as_utf8(const std::string& path, uint32_t code_page, std::string& out, uint32_t* bad_line) {
  std::string bytes;
  if (const int read = read_file_bytes(path, bytes); read != 0)
    return read == kFileUnavailable ? kSourceUnavailable : kSourceUnreadable;
  std::string_view text(bytes);
  // A byte-order mark says UTF-8 whatever the page's code page.
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    text.remove_prefix(3);
    code_page = kCodePageUtf8;
  }
  if (code_page == 0) code_page = kCodePageUtf8;
  std::string converted;
  size_t bad_at = 0;
  if (!append_code_page_as_utf8(code_page, text, converted, BadBytes::kFail, &bad_at)) {
    // Every accepted code page writes a line feed as the byte 0x0A.
    if (bad_line) *bad_line = line_number_at(text, bad_at);
    return kSourceNotText;
  }
  out = std::move(converted);
  return 0;
}

std::string source_not_text_message(const std::string& path, uint32_t line, uint32_t code_page) {
  if (code_page == 0) code_page = kCodePageUtf8;
  const char* charset = code_page_charset(code_page);
  std::string message = code_page == kCodePageUtf8 ? std::string("script text is not valid UTF-8")
                        : charset ? "script text is not valid in code page " + std::to_string(code_page) + " (" +
                                        charset + ")"
                                  : "code page " + std::to_string(code_page) + " is not one the server reads";
  return message + ": " + path + ", line " + std::to_string(line) +
         " (name the code page the file was saved in with <%@ CodePage=n %> in the page, or with the setting "
         "OMBRISA_CODEPAGE)";
}

}  // namespace ombrisa
