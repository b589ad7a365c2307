// One command parameter, shared by a command's list, its parameter objects and
// enumerators; and the list itself, shared the same way.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kel.h"

namespace keldb {

struct DbParameter {
  std::wstring Name;
  int64_t Type = 0;
  int64_t Direction = 1;
  int64_t Size = 0;
  _variant_t Value;
};

using DbParameterRef = std::shared_ptr<DbParameter>;
using ParameterList = std::vector<DbParameterRef>;
using ParameterListRef = std::shared_ptr<ParameterList>;

}  // namespace keldb
