// The line map of one generated script text: for each line, where it came
// from in the page sources and the line's own text.
#pragma once

#include <vector>

#include "compiler/compiled_page.h"

namespace ombrisa {

struct ScriptLineMap {
  std::vector<SourceOriginLine> origins;  // line k of the text: entry k
  std::vector<std::string> lines;         // without line feed, one trailing CR removed
};

}  // namespace ombrisa
