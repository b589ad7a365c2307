// The executable exports the value API by name, and a plugin that links no
// copy of it binds to the executable's functions when it is loaded.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <string>

#include "kel.h"

namespace {

// Every exported name of the string, variant, conversion, date and array API.
constexpr const char* kExportedNames[] = {
    "SysAllocString",
    "SysAllocStringLen",
    "SysAllocStringByteLen",
    "SysFreeString",
    "SysStringLen",
    "SysStringByteLen",
    "utf32_utf8",
    "utf8_utf32",
    "utf16_utf32",
    "utf32_utf16",
    "_ZN7_bstr_tC1EPKc",      // _bstr_t::_bstr_t(char const*)
    "_ZN6_str_tC1EPKw",       // _str_t::_str_t(wchar_t const*)
    "_ZltRK10_variant_tS1_",  // operator<(_variant_t const&, _variant_t const&)
    "VariantInit",
    "VariantClear",
    "VariantCopy",
    "VariantCopyInd",
    "VariantChangeType",
    "tm_double",
    "double_tm",
    "VarDateFromStr",
    "SafeArrayCreate",
    "SafeArrayCreateVector",
    "SafeArrayDestroy",
    "SafeArrayCopy",
    "SafeArrayGetDim",
    "SafeArrayGetUBound",
    "SafeArrayGetLBound",
    "SafeArrayGetVartype",
    "SafeArrayAccessData",
    "SafeArrayUnaccessData",
    "SafeArrayGetElement",
};

TEST(ApiExport, EveryNameIsInTheExecutablesDynamicSymbols) {
  void* self = dlopen(nullptr, RTLD_NOW);
  ASSERT_NE(self, nullptr);
  for (const char* name : kExportedNames) EXPECT_NE(dlsym(self, name), nullptr) << name;
  dlclose(self);
}

class LoadedPlugin : public testing::Test {
protected:
  void SetUp() override {
    handle_ = dlopen(EXPORT_PROBE_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
  }
  void TearDown() override {
    if (handle_) dlclose(handle_);
  }
  void* handle_ = nullptr;
};

TEST_F(LoadedPlugin, BindsToTheExecutablesFunctions) {
  using AddressFn = const void* (*)();
  auto address = reinterpret_cast<AddressFn>(dlsym(handle_, "export_probe_sys_alloc_string"));
  ASSERT_NE(address, nullptr);
  EXPECT_EQ(address(), reinterpret_cast<const void*>(&SysAllocString));
}

TEST_F(LoadedPlugin, CallsEveryFunctionSuccessfully) {
  using RunFn = size_t (*)(char*, size_t);
  auto run = reinterpret_cast<RunFn>(dlsym(handle_, "export_probe_run"));
  ASSERT_NE(run, nullptr);
  char failures[2048];
  size_t needed = run(failures, sizeof failures);
  EXPECT_EQ(needed, 1u);
  EXPECT_STREQ(failures, "");
}

}  // namespace
