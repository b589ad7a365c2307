// The name generator of the table-driven tests: a failing case reads
// "Suite/Test/<row name>" instead of an index. Every row type has a `name`.
#pragma once

#include <string>

#include <gtest/gtest.h>

struct RowName {
  template <class Row>
  std::string operator()(const testing::TestParamInfo<Row>& row) const {
    return std::string(row.param.name);
  }
};
inline constexpr RowName row_name{};
