// The composite's probe lines, written to the context probe log when probe
// logs are on. Runs in a temporary working folder that holds the log file
// under its fallback name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

#include "dispatch_test_support.h"
#include "objects/composite_dispatch.h"
#include "runtime/probe_log.h"
#include "runtime/runtime_test_support.h"
#include "text/text_helpers.h"

namespace ombrisa {
namespace {

// A child that knows one member, "known" (DISPID 5), and fails everything else.
class OneMemberChild : public IDispatch {
public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* out) override {
    if (std::wstring(names[0]) != L"known") return DISP_E_UNKNOWNNAME;
    *out = 5;
    return S_OK;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return id == 5 ? S_OK : DISP_E_MEMBERNOTFOUND;
  }
};

TEST(CompositeProbeLines, WrittenForMappedCallsFailuresAndByNameReads) {
  ::setenv("OMBRISA_ENABLE_PROBE_LOGS", "1", 1);
  if (!env_flag_enabled("OMBRISA_ENABLE_PROBE_LOGS")) GTEST_SKIP() << "probe flag decided earlier in this process";
  TempDir dir;
  char old_cwd[4096];
  ASSERT_NE(::getcwd(old_cwd, sizeof old_cwd), nullptr);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  const std::string log = dir.write("C:\\Windows\\Temp\\ombrisa_context_probe.log", "");

  OneMemberChild child;
  test::Owned<CompositeDispatch> composite(new CompositeDispatch());
  composite->reset_children(&child);
  ASSERT_EQ(test::id_of(composite.get(), L"known"), 0x20000);
  test::call(composite.get(), 0x20000, DISPATCH_METHOD);       // mapped, a method call
  test::call(composite.get(), 0x20000, DISPATCH_PROPERTYGET);  // mapped, succeeded: no line
  test::call(composite.get(), 77, test::kRead);                // offered to the children, failed
  test::Args odd{_variant_t(L"bad\nname")};
  test::call(composite.get(), DISPID_VALUE, test::kRead, odd);  // by name, unknown

  std::string text;
  read_file_bytes(log, text);
  ASSERT_EQ(::chdir(old_cwd), 0);
  EXPECT_EQ(text,
            "[Ombrisa] scriptingnamespace.mapped.invoke dispid=131072 flags=0x1 cArgs=0 hr=0x0\n"
            "[Ombrisa] scriptingnamespace.invoke dispid=77 flags=0x3 cArgs=0 hr=0x80020003\n"
            "[Ombrisa] scriptingnamespace.dispid_value flags=0x3 cArgs=1 arg0.vt=0x8\n"
            "[Ombrisa] scriptingnamespace.dispid_value unresolved member=bad%0Aname\n");
}

}  // namespace
}  // namespace ombrisa
