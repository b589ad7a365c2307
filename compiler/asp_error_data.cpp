#include "compiler/asp_error_data.h"

namespace ombrisa {

bool asp_error_has_detail(const AspErrorData& error) {
  return error.number != 0 || !error.source.empty() || !error.description.empty() || error.line > 0 ||
         error.column > 0;
}

}  // namespace ombrisa
