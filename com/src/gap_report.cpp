#include "com/src/gap_report.h"

#include <cstdio>

#include "kel/api.h"
#include "kel/log_lines.h"

namespace kel {

// The file field is fixed: callers and logs recognise the layer by it.
static constexpr const char* kLayerFile = "kel.cpp";

namespace {

// Per thread: the holds open and the reports held back since the first.
thread_local int t_holds = 0;
thread_local unsigned int t_held = 0;

}  // namespace

void gap_report(const char* function, int line, const wchar_t* detail) {
  if (t_holds > 0) {
    ++t_held;
    return;
  }
  kel_log_printf(KEL_LOG_STDOUT, KEL_LOG_WARNING, "###%s: Implement here '%s' line %d. (%ls)\n", function,
                 kLayerFile, line, detail ? detail : L"");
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

extern "C" {

void gap_reports_hold(void) {
  if (kel::t_holds++ == 0) kel::t_held = 0;
}

unsigned int gap_reports_release(void) {
  if (kel::t_holds > 0) --kel::t_holds;
  return kel::t_held;
}

}  // extern "C"
