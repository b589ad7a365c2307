// Which file extensions the static handler serves, and their content types.
#include <cctype>
#include <cstring>

#include "httpserv/ascii.h"
#include "httpserv/httpserv.h"

// Keeps the global table of extensions the static handler serves, and maps an extension to its
// content type. load_builtin_static_extensions fills the table with the fifteen built-in entries.
// set_static_extensions replaces the table from a comma-separated list, but only when the whole
// list parses, so a bad list leaves the previous table in force. static_content_type looks the
// extension up in its own fixed table, which is separate from the served list.
StaticExtensionTable static_extension_table;

namespace {

const char* const builtin_extensions[] = {".html", ".jpg", ".jpeg", ".png", ".gif",  ".mov", ".mp4", ".css",
                                          ".js",   ".txt", ".ttf",  ".otf", ".woff", ".eot", ".svg"};

struct ContentType {
  const char* extension;
  const char* type;
};

const ContentType content_types[] = {
    {".html", "text/html"},     {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},    {".png", "image/png"},
    {".gif", "image/gif"},      {".mov", "video/quicktime"},
    {".mp4", "video/mp4"},      {".css", "text/css"},
    {".js", "text/javascript"}, {".txt", "text/plain"},
    {".ttf", "font/ttf"},       {".otf", "font/otf"},
    {".woff", "font/woff"},     {".eot", "application/vnd.ms-fontobject"},
    {".svg", "image/svg+xml"},
};

// The cast to unsigned char keeps bytes above 127 from reaching isspace as negative values.
bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

bool is_entry_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.' || c == '_';
}

}  // namespace

void load_builtin_static_extensions() {
  StaticExtensionTable& table = static_extension_table;
  std::memset(&table, 0, sizeof table);
  for (const char* entry : builtin_extensions) std::strcpy(table.entries[table.count++], entry);
  table.no_extension = false;
  table.loaded = true;
}

bool set_static_extensions(const char* list) {
  if (!list || !*list) return false;
  StaticExtensionTable fresh{};
  const char* p = list;
  while (*p) {
    const char* item = p;
    while (*p && *p != ',') ++p;
    const char* item_end = p;
    if (*p == ',') ++p;
    while (item < item_end && is_space(*item)) ++item;
    while (item_end > item && is_space(item_end[-1])) --item_end;
    // A leading comma or ",," fails the whole list. A trailing comma does not, because the loop
    // ends at the terminator before it forms an empty item.
    if (item == item_end) return false;  // empty item or white space only
    const size_t length = static_cast<size_t>(item_end - item);
    // The token @none, in any ASCII case, sets no_extension instead of adding an entry, so "html,
    // @NONE" yields ".html" and also allows files without an extension.
    if (length == 5 && ascii_iequals_n(item, "@none", 5)) {
      fresh.no_extension = true;
      continue;
    }
    if (fresh.count == STATIC_EXTENSION_MAX) return false;
    char entry[STATIC_EXTENSION_SLOT + 1];
    size_t n = 0;
    // A missing leading dot is supplied and letters are lowered, so " Js " becomes ".js". An entry
    // reaching STATIC_EXTENSION_SLOT characters fails the list, as does a lone ".".
    if (*item != '.') entry[n++] = '.';
    for (const char* c = item; c < item_end; ++c) {
      if (!is_entry_char(*c)) return false;
      if (n >= STATIC_EXTENSION_SLOT) return false;
      entry[n++] = ascii_lower(*c);
    }
    if (n >= STATIC_EXTENSION_SLOT || (n == 1 && entry[0] == '.')) return false;
    entry[n] = 0;
    std::memcpy(fresh.entries[fresh.count++], entry, n + 1);
  }
  // Only a list with at least one entry or @none replaces the global table. Duplicates are kept,
  // and each takes its own slot.
  if (fresh.count == 0 && !fresh.no_extension) return false;
  fresh.loaded = true;
  static_extension_table = fresh;
  return true;
}

// An unknown, null or empty extension gets application/octet-stream. This includes served
// extensions added by set_static_extensions that content_types does not list.
const char* static_content_type(const char* extension) {
  if (extension && *extension)
    for (const ContentType& known : content_types)
      if (ascii_iequals(known.extension, extension)) return known.type;
  return "application/octet-stream";
}
