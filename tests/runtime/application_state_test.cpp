// The Application variables' byte budget: what a name and its value count,
// which writes it refuses (the old value kept), and that removing and
// shrinking give the room back.
#include <gtest/gtest.h>

#include <string>

#include "runtime/application_state.h"

namespace ombrisa {
namespace {

StoredValue number(int64_t n) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I8;
  v.llVal = n;
  return StoredValue(std::to_string(n), v);
}

std::string text_of(ApplicationState& state, const std::string& name) {
  StoredValue value;
  return state.get_value(name, value) == StoreResult::Done ? value.text : "<none>";
}

uint64_t bytes_of(ApplicationState& state) {
  return state.with_contents([](const ApplicationContents& c) { return c.bytes(); });
}

TEST(ApplicationBudget, CountsNamesAndTextsInUtf8AndOtherValuesAs16) {
  ApplicationState state;
  state.set_byte_budget(0);
  EXPECT_EQ(state.set_value("ab", StoredValue("x\xC3\xA9")), StoreResult::Done);  // 2 + 3
  EXPECT_EQ(bytes_of(state), 5u);
  EXPECT_EQ(state.set_value("n", number(123456789)), StoreResult::Done);  // 1 + 16
  EXPECT_EQ(bytes_of(state), 22u);
  EXPECT_EQ(state.set_value("ab", StoredValue("")), StoreResult::Done);  // rewritten: 2 + 0
  EXPECT_EQ(bytes_of(state), 19u);
  state.with_contents([](ApplicationContents& c) { c.erase("n"); });
  EXPECT_EQ(bytes_of(state), 2u);
  state.clear();
  EXPECT_EQ(bytes_of(state), 0u);
}

// A log kept by appending to one value, as a page does on every request:
// it stops growing at the budget, and the value stays as it was.
TEST(ApplicationBudget, AnAppendedValueStopsAtTheBudget) {
  ApplicationState state;
  state.set_byte_budget(1000);
  std::string log;
  int refused_at = -1;
  for (int request = 0; request < 200 && refused_at < 0; ++request) {
    StoredValue old;
    state.get_value("log", old);
    if (state.set_value("log", StoredValue(old.text + "line 123\n")) == StoreResult::NoRoom) refused_at = request;
  }
  ASSERT_GT(refused_at, 0);
  EXPECT_EQ(text_of(state, "log").size(), static_cast<size_t>(refused_at) * 9);
  EXPECT_LE(bytes_of(state), 1000u);
  EXPECT_GT(bytes_of(state), 1000u - 9);
}

TEST(ApplicationBudget, RefusesGrowthPastItAndKeepsTheOldValue) {
  struct Case {
    const char* name;
    const char* key;
    std::string value;
    StoreResult result;
    const char* reads;  // the key's value after the write
  } cases[] = {
      // The budget is 20; "a" = "0123456789" (11) and "b" = "xyz" (4) are kept: 15 in all.
      {"new_key_that_fits", "c", "1234", StoreResult::Done, "1234"},
      {"new_key_one_past", "c", "12345", StoreResult::NoRoom, "<none>"},
      {"growing_to_the_budget", "a", "0123456789abcde", StoreResult::Done, "0123456789abcde"},
      {"growing_one_past", "a", "0123456789abcdef", StoreResult::NoRoom, "0123456789"},
      {"shrinking", "a", "0", StoreResult::Done, "0"},
      {"same_size", "b", "abc", StoreResult::Done, "abc"},
      {"larger_than_the_budget", "d", std::string(100, 'x'), StoreResult::NoRoom, "<none>"},
      {"multibyte_text_counts_its_bytes", "c", "\xE2\x82\xAC\xC3\xA9", StoreResult::NoRoom, "<none>"},  // 1 + 5
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ApplicationState state;
    state.set_byte_budget(20);
    ASSERT_EQ(state.set_value("a", StoredValue("0123456789")), StoreResult::Done);
    ASSERT_EQ(state.set_value("b", StoredValue("xyz")), StoreResult::Done);
    EXPECT_EQ(state.set_value(c.key, StoredValue(c.value)), c.result);
    EXPECT_EQ(text_of(state, c.key), c.reads);
    EXPECT_LE(bytes_of(state), 20u);
    const std::vector<std::string> order = state.with_contents(
        [](const ApplicationContents& contents) { return contents.order(); });
    EXPECT_EQ(order.size(), c.result == StoreResult::Done && std::string(c.key) == "c" ? 3u : 2u);
  }
}

// Removing a value gives its room back; a budget lowered below what is kept
// keeps the values and refuses only growth.
TEST(ApplicationBudget, RemovingMakesRoomAndALowerBudgetKeepsWhatIsThere) {
  ApplicationState state;
  state.set_byte_budget(10);
  ASSERT_EQ(state.set_value("a", StoredValue("123456789")), StoreResult::Done);
  EXPECT_EQ(state.set_value("b", StoredValue("1")), StoreResult::NoRoom);
  state.with_contents([](ApplicationContents& c) { c.erase("a"); });
  EXPECT_EQ(state.set_value("b", StoredValue("1")), StoreResult::Done);
  state.set_byte_budget(1);
  EXPECT_EQ(text_of(state, "b"), "1");
  EXPECT_EQ(state.set_value("b", StoredValue("")), StoreResult::Done);
  EXPECT_EQ(state.set_value("b", StoredValue("12")), StoreResult::NoRoom);
}

}  // namespace
}  // namespace ombrisa
