#include "objects/type_cast.h"

#include <gtest/gtest.h>

#include <tuple>
#include <utility>
#include <vector>

namespace ombrisa {
namespace {

// A hierarchy where one object holds the base twice (through Left and
// through Right), so the cast's answer depends on which subobject the
// pointer addresses, not only on the object's type.
struct Base {
  virtual ~Base() = default;
  int tag = 0;
};
struct Left : Base {};
struct Right : Base {};
struct Other {
  virtual ~Other() = default;
};
struct Both : Left, Right {};
struct BothAndOther : Other, Both {};
struct Lone : Base {};

struct Objects {
  Both both;
  BothAndOther both_and_other;
  Lone lone;
  Left left;
};

// Every pointer and target of the fixture, asked twice so that the second
// answer comes from what the first one kept: each must be what dynamic_cast
// answers.
TEST(KnownCast, AnswersWhatDynamicCastAnswersForEverySubobject) {
  Objects o;
  struct Case {
    const char* name;
    Base* from;
  };
  const Case cases[] = {
      {"Both through Left", static_cast<Left*>(&o.both)},
      {"Both through Right", static_cast<Right*>(&o.both)},
      {"BothAndOther through Left", static_cast<Left*>(&o.both_and_other)},
      {"BothAndOther through Right", static_cast<Right*>(&o.both_and_other)},
      {"Lone", &o.lone},
      {"plain Left", &o.left},
  };
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << ", round " << round);
      EXPECT_EQ(known_cast<Left>(c.from), dynamic_cast<Left*>(c.from));
      EXPECT_EQ(known_cast<Right>(c.from), dynamic_cast<Right*>(c.from));
      EXPECT_EQ(known_cast<Both>(c.from), dynamic_cast<Both*>(c.from));
      EXPECT_EQ(known_cast<Other>(c.from), dynamic_cast<Other*>(c.from));
      EXPECT_EQ(known_cast<Lone>(c.from), dynamic_cast<Lone*>(c.from));
    }
  }
}

// Another object of a type seen before gets its own address back, not the
// one the first object's cast gave.
TEST(KnownCast, AnotherObjectOfAKnownTypeGetsItsOwnAddress) {
  Objects first, second;
  Base* a = static_cast<Right*>(&first.both_and_other);
  Base* b = static_cast<Right*>(&second.both_and_other);
  EXPECT_EQ(known_cast<Other>(a), static_cast<Other*>(&first.both_and_other));
  EXPECT_EQ(known_cast<Other>(b), static_cast<Other*>(&second.both_and_other));
  EXPECT_EQ(known_cast<Left>(b), static_cast<Left*>(&second.both_and_other));
}

// More types than the kept answers have places (192 of them over 64 sets of
// two): types that share a set take each other's places, and every answer,
// kept, moved within its set or dropped, is still the cast's own.
template <int N>
struct Numbered : Left {};

template <int... N>
std::vector<Base*> numbered_objects(std::integer_sequence<int, N...>) {
  static std::tuple<Numbered<N>...> objects;
  return {static_cast<Base*>(&std::get<Numbered<N>>(objects))...};
}

TEST(KnownCast, AnswersStayRightWhenTypesShareTheirPlaces) {
  const std::vector<Base*> objects = numbered_objects(std::make_integer_sequence<int, 192>());
  Lone lone;
  for (int round = 0; round < 3; ++round) {
    for (std::size_t k = 0; k < objects.size(); ++k) {
      SCOPED_TRACE(testing::Message() << "type " << k << ", round " << round);
      // Each type once after another and again after the lone one.
      ASSERT_EQ(known_cast<Left>(objects[k]), dynamic_cast<Left*>(objects[k]));
      ASSERT_EQ(known_cast<Left>(static_cast<Base*>(&lone)), nullptr);
      ASSERT_EQ(known_cast<Left>(objects[k]), dynamic_cast<Left*>(objects[k]));
      ASSERT_EQ(known_cast<Right>(objects[k]), nullptr);
    }
  }
}

TEST(KnownCast, NullStaysNull) { EXPECT_EQ(known_cast<Left>(static_cast<Base*>(nullptr)), nullptr); }

}  // namespace
}  // namespace ombrisa
