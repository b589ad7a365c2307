// The details of the last error of a page run, filled by the script site and
// the Server object, read by the error page and the ASPError object.
#pragma once

#include <cstdint>
#include <string>

namespace ombrisa {

struct AspErrorData {
    std::string asp_code;
    int64_t number = 0;
    std::string source;
    std::string category;
    std::string file;
    int64_t line = 0;     // 1-based; 0 unknown
    int64_t column = -1;  // 1-based; -1 unknown
    std::string description;
    std::string asp_description;
    // 0 script error or none, 1 failed Server.Execute/Transfer, 3 raised after
    // the response was committed, 4 copied from a child page.
    int32_t kind = 0;
};

// True when the record holds an error worth showing.
inline bool asp_error_has_detail(const AspErrorData& e) {
    return e.number != 0 || !e.source.empty() || !e.description.empty() || e.line >= 1 || e.column > 0;
}

}  // namespace ombrisa
