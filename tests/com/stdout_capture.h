// Runs a callable and returns what it printed on standard output.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace kel_test {

template <typename F>
std::string stdout_of(F&& f) {
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  f();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

}  // namespace kel_test
