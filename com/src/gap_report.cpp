#include "com/src/gap_report.h"

#include <cstdio>

namespace kel {

// The file field is fixed: callers and logs recognise the layer by it.
static constexpr const char* kLayerFile = "kel.cpp";

void gap_report(const char* function, int line, const wchar_t* detail) {
  std::fprintf(stdout, "###%s: Implement here '%s' line %d. (%ls)\n", function, kLayerFile, line,
               detail ? detail : L"");
}

void gap_report_vt(const char* function, int line, int vt) {
  wchar_t detail[32];
  std::swprintf(detail, 32, L"vt:%d", vt);
  gap_report(function, line, detail);
}

void gap_report_vt2(const char* function, int line, int from, int to) {
  wchar_t detail[32];
  std::swprintf(detail, 32, L"vt:%d->%d", from, to);
  gap_report(function, line, detail);
}

}  // namespace kel
