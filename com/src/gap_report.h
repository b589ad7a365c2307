// The one diagnostic line the layer prints where it meets a case it does not handle.
#pragma once

#include "kel/types.h"

namespace kel {

// Prints "###<function>: Implement here 'kel.cpp' line <line>. (<detail>)" on stdout, as a warning.
void gap_report(const char* function, int line, const wchar_t* detail);
// The same with the detail "vt:<a>" or "vt:<a>-><b>".
void gap_report_vt(const char* function, int line, int vt);
void gap_report_vt2(const char* function, int line, int from, int to);

}  // namespace kel
