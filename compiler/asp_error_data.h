// The details of the last error of a page run: filled by the script site and
// the Server object, read by the error page and the ASPError object.
#pragma once

#include <cstdint>
#include <string>

namespace ombrisa {

// Who recorded an AspErrorData.
enum AspErrorKind : int32_t {
  kAspErrorScript = 0,           // nothing, or a script error recorded by a site
  kAspErrorServerExecute = 1,    // a failed Server.Execute or Server.Transfer
  kAspErrorAfterCommit = 3,      // raised after the response was committed
  kAspErrorCopiedFromChild = 4,  // copied from a child page that ended with a script error
};

struct AspErrorData {
  std::string asp_code;
  int64_t number = 0;  // scode, or wCode when scode is 0
  std::string source;
  std::string category;
  std::string file;     // virtual path of an include the error stands in; empty: the page
  int64_t line = 0;     // 1-based; 0 unknown, else a line of `file` (or of the page)
  int64_t column = -1;  // 1-based; -1 unknown
  std::string description;
  std::string asp_description;
  int32_t kind = kAspErrorScript;
  std::string origin_file;  // physical file the site mapped the line into; empty: unknown
};

// Whether the record holds an error worth showing: a number, a source, a
// description, a line or a column.
bool asp_error_has_detail(const AspErrorData& error);

}  // namespace ombrisa
