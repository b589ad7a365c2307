// Scripts too slow for the sanitized stage, run with the Release build only,
// each on a thread with a small native stack (or a page worker's).
#include <gtest/gtest.h>

#include "engine_host/engine_host.h"
#include "row_name.h"
#include "thread_with_stack.h"

// A linked list of 1,000,000 script objects: the release must not recurse
// once per node.
TEST(LongObjectChain, MillionNodeListIsBuiltAndReleased) {
  engine_host::Outcome got = engine_host::run_script(
      L"Class N\n Public Kid\nEnd Class\nSet r = New N\nSet c = r\nFor i = 2 To 1000000\n Set n = New N\n"
      L" Set c.Kid = n\n Set c = n\nNext\nSet n = Nothing\nSet c = Nothing\nSet r = Nothing\nout.Write \"freed\"\n");
  EXPECT_EQ(got.hr, S_OK);
  EXPECT_TRUE(got.errors.empty());
  EXPECT_EQ(got.output, L"freed");
}

// A text that splits into more parts than an array may hold is refused
// before its parts are gathered; a count of parts keeps it within the limit.
TEST(HugeArrays, SplitBeyondElementLimit) {
  engine_host::Outcome refused = engine_host::run_script(
      L"s = String(16777216, \",\")\nout.Write \"a\"\nx = Split(s, \",\")\nout.Write \"no\"\n");
  EXPECT_EQ(refused.output, L"a");
  ASSERT_EQ(refused.errors.size(), 1u);
  EXPECT_EQ(refused.errors[0].wCode, 7);
  EXPECT_EQ(refused.errors[0].description, L"Out of memory");
  EXPECT_EQ(refused.errors[0].line, 2u);

  engine_host::Outcome counted = engine_host::run_script(
      L"s = String(16777216, \",\")\nx = Split(s, \",\", 5)\nout.Write UBound(x) & \"|\" & Len(x(4))\n");
  EXPECT_EQ(counted.hr, S_OK);
  EXPECT_TRUE(counted.errors.empty());
  EXPECT_EQ(counted.output, L"4|16777212");
}

// A RegExp over a text of 10 MB: searched where it lies, a Replace and an
// Execute of it made once, and a pattern that would backtrack through it for
// ever stopped by the limit on steps with error 5017.
TEST(HugeTexts, RegExpOverTenMegabytes) {
  engine_host::Outcome got = engine_host::run_script(
      L"s = String(10485760, \"a\") & \"b\"\nSet re = New RegExp\nre.Pattern = \"a*b$\"\n"
      L"out.Write re.Test(s) & \"|\"\nre.Pattern = \"b\"\n"
      L"out.Write Len(re.Replace(s, \"cd\")) & \"|\" & re.Execute(s)(0).FirstIndex & \"|\"\n"
      L"re.Pattern = \"^(a*)*c\"\nOn Error Resume Next\nfound = re.Test(s)\n"
      L"out.Write \"[\" & found & \"]\" & Err.Number & \" \" & Err.Description\n");
  EXPECT_EQ(got.hr, S_OK);
  EXPECT_TRUE(got.errors.empty());
  EXPECT_EQ(got.output, L"True|10485762|10485760|[]5017 Regular expression too complex");
}
namespace {

// The named item "memory": Live is what the run's account holds now.
class MemoryProbe final : public engine_host::MinimalDispatch {
public:
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID* ids) override {
    ids[0] = 1;
    return S_OK;
  }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override {
    if (result) {
      result->vt = VT_I8;
      result->llVal = static_cast<long long>(RunMemoryLive());
    }
    return S_OK;
  }
};

// A chain of a million values each holding the one before, then let go:
// the release must neither recurse once per level nor keep any of it.
struct DeepRelease {
  const char* name;
  const wchar_t* build;  // leaves the chain in d
};

const DeepRelease kDeepReleases[] = {
    {"dictionaries",
     L"Set d = CreateObject(\"{6CA3DD8D-C663-4A3F-AE07-8D40F043ABD9}\")\n"
     L"For i = 1 To 1000000\n"
     L" Set d2 = CreateObject(\"{6CA3DD8D-C663-4A3F-AE07-8D40F043ABD9}\") : d2.Add \"x\", d : Set d = d2\n"
     L"Next\n"},
    {"class_instances",
     L"Class N\n Public Kid\nEnd Class\n"
     L"Set d = New N\n"
     L"For i = 1 To 1000000\n Set d2 = New N : Set d2.Kid = d : Set d = d2\nNext\n"},
    {"json_arrays",
     L"Option JSON\n"
     L"d = [0]\n"
     L"For i = 1 To 1000000\n d2 = [0] : d2.push d : d = d2\nNext\n"},
    {"class_instances_and_dictionaries_in_turn",
     L"Class N\n Public Kid\nEnd Class\n"
     L"Set d = New N\n"
     L"For i = 1 To 500000\n"
     L" Set x = CreateObject(\"{6CA3DD8D-C663-4A3F-AE07-8D40F043ABD9}\") : x.Add \"x\", d\n"
     L" Set d2 = New N : Set d2.Kid = x : Set d = d2\n"
     L"Next\n"
     L"x = Empty\n"},
    {"json_objects",
     L"Option JSON\n"
     L"d = {\"a\": 0}\n"
     L"For i = 1 To 1000000\n d2 = {\"a\": 0} : d2(\"kid\") = d : d = d2\nNext\n"},
};

class DeepReleases : public testing::TestWithParam<DeepRelease> {};

TEST_P(DeepReleases, AMillionLevelsAreReleasedOnAWorkersStackAndTheirMemoryComesBack) {
  ASSERT_TRUE(engine_host::register_component_files(HALV_OUT_DIR, {"{6CA3DD8D-C663-4A3F-AE07-8D40F043ABD9}.dylib",
                                                                   "{61A133A0-72B9-4769-ACF4-78FA65F255C8}.dylib"}));
  const std::wstring script = std::wstring(L"before = memory.Live\n") + GetParam().build +
                              L"held = memory.Live - before > 1000000 * 32\n"
                              L"d = Empty : d2 = Empty\n"
                              L"remaining = memory.Live - before\n"
                              L"out.Write held & \"|\" & remaining\n";
  HRESULT hr = E_FAIL;
  std::wstring output;
  size_t errors = 0;
  ASSERT_TRUE(run_with_stack(engine_host::kWorkerStack, [&] {
    kel::RunMemoryScope account(0);
    engine_host::Engine engine;
    auto* probe = new MemoryProbe();
    engine.add_item(L"memory", probe);
    probe->Release();
    hr = engine.run(script);
    output = engine.output();
    errors = engine.site->errors.size();
  }));
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(errors, 0u);
  EXPECT_EQ(output, L"True|0");
}

INSTANTIATE_TEST_SUITE_P(Chains, DeepReleases, testing::ValuesIn(kDeepReleases), row_name);

}  // namespace
