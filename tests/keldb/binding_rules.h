// One statement read under each rule of binding the executor follows, to
// compare the results cell by cell: as the driver allows, bit columns bound
// (texts and numbers read one by one), and only the bit columns before the
// first other one bound.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <ios>
#include <string>

#include "components/keldb/statement_executor.h"

namespace keldb_test {

struct RuleRead {
  const char* rule;
  bool read = false;
  keldb::StatementResult result;
};

// `sql` on the connection's own handles under each rule, the driver's own
// rule first.
inline std::array<RuleRead, 3> read_under_each_rule(const keldb::OdbcConnection& connected, const std::string& sql) {
  struct Rule {
    const char* name;
    bool any_column, bound;
  } const rules[] = {{"as the driver allows", connected.getdata_any_column, connected.getdata_bound},
                     {"bits bound", true, false},
                     {"leading bits bound", false, false}};
  std::array<RuleRead, 3> reads;
  for (size_t k = 0; k < reads.size(); ++k) {
    keldb::OdbcConnection odbc = connected;  // the same handles, another rule
    odbc.getdata_any_column = rules[k].any_column;
    odbc.getdata_bound = rules[k].bound;
    reads[k].rule = rules[k].name;
    reads[k].read = keldb::execute_statement(&odbc, sql, nullptr, &reads[k].result);
  }
  return reads;
}

// Every cell of `other` as in `first`: kind, the value's bits, text or bytes.
inline void expect_same_cells(const keldb::StatementResult& first, const RuleRead& other) {
  ASSERT_TRUE(other.read) << other.rule << ": " << other.result.error;
  ASSERT_EQ(other.result.rows.size(), first.rows.size()) << other.rule;
  for (size_t r = 0; r < first.rows.size(); ++r) {
    for (size_t c = 0; c < first.rows[r].size(); ++c) {
      const keldb::ResultCell &x = first.rows[r][c], &y = other.result.rows[r][c];
      const bool same = x.kind == y.kind && x.integer == y.integer && x.boolean == y.boolean && x.data == y.data;
      EXPECT_TRUE(same) << other.rule << ": row " << r << ", column " << first.columns[c].name << ": kind " << x.kind
                        << " / " << y.kind << ", bits " << std::hex << x.integer << " / " << y.integer << std::dec
                        << ", double " << x.number << " / " << y.number << ", text '" << x.data << "' / '" << y.data
                        << "'";
    }
  }
}

}  // namespace keldb_test
