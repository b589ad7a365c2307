// Scripts that create the Plix utility component through the class registry,
// by ProgID and by "new:" name, as pages do.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>

#include "engine_host/engine_host.h"

namespace {

namespace fs = std::filesystem;
using engine_host::Engine;

struct Script {
  const char* name;
  const wchar_t* text;
  const wchar_t* output;
};

std::ostream& operator<<(std::ostream& os, const Script& s) { return os << s.name; }

void register_library() {
  ASSERT_TRUE(engine_host::register_component_files(PLIX_OUT_DIR, {"{717FA104-3BC5-4B9E-8112-106B75FD22C4}.dylib", "{6F026685-9E59-4111-9964-05B121FFD6EB}.dylib",
                           "{97F90828-1121-4EF7-98B3-75F95DABFDEB}.dylib", "PLIX.dylib", "PLIX.PLIX.clsid",
                           "PLIX.TEXTTEMPLATOR.clsid", "PLIX.UTILITY.clsid"}));
}

class PlixScripts : public testing::TestWithParam<Script> {
 protected:
  void SetUp() override { register_library(); }
};

TEST_P(PlixScripts, WriteExpectedText) {
  Engine engine;
  EXPECT_EQ(engine.run(GetParam().text), S_OK);
  for (const auto& e : engine.site->errors)
    ADD_FAILURE() << "error line " << e.line << ": " << std::string(e.description.begin(), e.description.end());
  EXPECT_EQ(engine.output(), GetParam().output);
}

const Script kScripts[] = {
    {"ByProgId",
     L"Set u = CreateObject(\"Plix.Utility\")\n"
     L"out.Write u.MD5(\"abc\", 0) & \"|\" & u.Base64Encode(\"hi\", 0) & \"|\" & u.URLEncode(\"a b\", 0)\n",
     L"900150983cd24fb0d6963f7d28e17f72|aGk=|a%20b"},
    {"ByNewName",
     L"Set u = GetObject(\"new:Plix.Utility\")\n"
     L"out.Write u.HTMLEncode(\"<b>\") & \"|\" & u.Trim(\"  x  \") & \"|\" & u.SubmitDecode(\"&#66;\")\n",
     L"&lt;b&gt;|x|B"},
    {"DecodeRoundTrip",
     L"Set u = CreateObject(\"Plix.Utility\")\n"
     L"out.Write u.Base64Decode(u.Base64Encode(\"caf\" & ChrW(233), 0), 0) & \"|\" & u.FindString(Array(\"a\", 1), \"1\")\n",
     L"caf\x00e9|True"},
    {"BadArgumentIsAnError",
     L"Set u = CreateObject(\"Plix.Utility\")\n"
     L"On Error Resume Next\n"
     L"x = u.URLDecode(\"a+b\", 0)\n"
     L"If Err.Number <> 0 Then out.Write \"refused\"\n",
     L"refused"},
};

INSTANTIATE_TEST_SUITE_P(Plix, PlixScripts, testing::ValuesIn(kScripts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
