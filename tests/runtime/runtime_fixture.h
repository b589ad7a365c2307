// A test fixture that owns one runtime for the length of each test.
#pragma once

#include <gtest/gtest.h>

#include "runtime/ombrisa_api.h"
#include "runtime/runtime.h"

namespace ombrisa {

class RuntimeFixture : public testing::Test {
protected:
  void SetUp() override {
    Ombrisa_ModuleInit();
    rt = Ombrisa_RuntimeCreate();
    ASSERT_NE(rt, nullptr);
  }
  void TearDown() override { Ombrisa_RuntimeDestroy(rt); }

  Ombrisa_Runtime* rt = nullptr;
};

}  // namespace ombrisa
