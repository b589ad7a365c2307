// Scripts that create the Plix utility component through the class registry,
// by ProgID and by "new:" name, as pages do.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>

#include "engine_host/engine_host.h"
#include "row_name.h"

namespace {

namespace fs = std::filesystem;
using engine_host::Engine;

// Runs script pages in a host after registering the Plix component files, then checks each page's
// exact output and any errors the host collected. Each kScripts row pairs a name with a script and
// the text it must write through out.Write. The fixture registers the libraries before every row,
// so objects can be created by ProgID, by "new:" name or by class id. The rows cover the utility's
// encoding methods and an object that takes ProcessTemplate, Flush, Script and Stream, drawing
// from a dictionary or a script class. They also cover writing into a stream object and failures
// surfacing as script errors. A separate test saves a template file through a stream object, draws
// it from disk, then tries to draw a folder.
struct Script {
  const char* name;
  const wchar_t* text;
  const wchar_t* output;
};

// Lets gtest print a row by its name in failure messages.
std::ostream& operator<<(std::ostream& os, const Script& s) { return os << s.name; }

// ASSERT_TRUE inside a void helper returns only from the helper, so the calling test goes on
// running after a failed registration.
void register_library() {
  ASSERT_TRUE(engine_host::register_component_files(
      PLIX_OUT_DIR, {"{717FA104-3BC5-4B9E-8112-106B75FD22C4}.dylib", "{6F026685-9E59-4111-9964-05B121FFD6EB}.dylib",
                     "{97F90828-1121-4EF7-98B3-75F95DABFDEB}.dylib", "PLIX.dylib", "PLIX.PLIX.clsid",
                     "PLIX.TEXTTEMPLATOR.clsid", "PLIX.UTILITY.clsid"}));
  // A second group of component files is registered on its own; the scripts create these classes
  // by their class ids.
  ASSERT_TRUE(engine_host::register_component_files(PLIX_OUT_DIR, {"{6CA3DD8D-C663-4A3F-AE07-8D40F043ABD9}.dylib",
                                                                   "{61A133A0-72B9-4769-ACF4-78FA65F255C8}.dylib"}));
}

class PlixScripts : public testing::TestWithParam<Script> {
protected:
  // Registration runs before every row, not once for the whole suite.
  void SetUp() override { register_library(); }
};

TEST_P(PlixScripts, WriteExpectedText) {
  Engine engine;
  // engine.run can return S_OK while the site has still collected script errors, so each error is
  // reported with its line.
  EXPECT_EQ(engine.run(GetParam().text), S_OK);
  for (const auto& e : engine.site->errors)
    ADD_FAILURE() << "error line " << e.line << ": " << std::string(e.description.begin(), e.description.end());
  // The page's output is compared character for character with the row's expected text.
  EXPECT_EQ(engine.output(), GetParam().output);
}

// In the template rows, "(#" and "#)" enclose a tag. A name is looked up on the object set as
// Script, so "#k#" writes the dictionary's "v". "Title|1" takes element 1 of that member, the
// comment tag writes nothing, and "^" before "(#" writes the marks as text. d.Exists("K") being
// False shows the dictionary's keys keep letter case.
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
    {"TextTemplatorDrawsDictionaryItems",
     L"Set t = CreateObject(\"{6F026685-9E59-4111-9964-05B121FFD6EB}\")\n"
     L"Set d = CreateObject(\"{6CA3DD8D-C663-4A3F-AE07-8D40F043ABD9}\")\n"
     L"d(\"k\") = \"v\"\n"
     L"d.Add \"n\", 5\n"
     L"Set t.Script = d\n"
     L"t.ProcessTemplate \"a(#k#)b(#n#)(# a comment #)c\"\n"
     L"out.Write t.Flush() & \"|\" & d.Count & d.Exists(\"K\")\n",
     L"avb5c|2False"},
    {"FlushAccumulates",
     L"Set t = CreateObject(\"{6F026685-9E59-4111-9964-05B121FFD6EB}\")\n"
     L"t.ProcessTemplate \"x\"\n"
     L"a = t.Flush()\n"
     L"t.ProcessTemplate \"y\"\n"
     L"t.Write \"z\"\n"
     L"out.Write a & \"|\" & t.Flush()\n",
     L"x|xyz"},
    {"ScriptObjectMembersAndFunctions",
     L"Class Page\n"
     L"  Public Title\n"
     L"  Public Function Greet()\n"
     L"    Greet = \"hi\"\n"
     L"  End Function\n"
     L"End Class\n"
     L"Set p = New Page\n"
     L"p.Title = Array(\"zero\", \"one\")\n"
     L"Set t = CreateObject(\"{6F026685-9E59-4111-9964-05B121FFD6EB}\")\n"
     L"Set t.Script = p\n"
     L"t.ProcessTemplate \"(#Greet#) (#Title|1#)\"\n"
     L"out.Write t.Flush()\n",
     L"hi one"},
    {"OutputIntoAScriptStream",
     L"Set s = CreateObject(\"{61A133A0-72B9-4769-ACF4-78FA65F255C8}\")\n"
     L"s.Open\n"
     L"Set t = CreateObject(\"{6F026685-9E59-4111-9964-05B121FFD6EB}\")\n"
     L"Set t.Stream = s\n"
     L"t.ProcessTemplate \"q^(#\" & ChrW(233)\n"
     L"s.Position = 0\n"
     L"out.Write s.ReadText() & \"|\" & s.Size & \"|\" & (t.Stream Is Nothing)\n",
     L"q(#\x00e9|5|False"},
    {"NoOutputAfterNothing",
     L"Set t = CreateObject(\"{6F026685-9E59-4111-9964-05B121FFD6EB}\")\n"
     L"Set t.Stream = Nothing\n"
     L"On Error Resume Next\n"
     L"t.Write \"x\"\n"
     L"out.Write (Err.Number <> 0) & \"|\" & (t.Stream Is Nothing)\n",
     L"True|True"},
    {"UnbalancedMarksFailAfterWhatWasWritten",
     L"Set t = CreateObject(\"{6F026685-9E59-4111-9964-05B121FFD6EB}\")\n"
     L"On Error Resume Next\n"
     L"t.ProcessTemplate \"abc#)def\"\n"
     L"failed = Err.Number <> 0\n"
     L"On Error Goto 0\n"
     L"out.Write failed & \"|\" & t.Flush()\n",
     L"True|abc"},
};

// row_name supplies each row's test-name suffix from its name field.
INSTANTIATE_TEST_SUITE_P(Plix, PlixScripts, testing::ValuesIn(kScripts), row_name);

// Checks that ProcessTemplateFile reads a file at exactly the path given and that naming a folder
// fails.
TEST(PlixTemplateFile, ProcessTemplateFileReadsThePathAsGiven) {
  register_library();
  // mkdtemp fills in the XXXXXX in place, so pattern becomes the new folder's path.
  char pattern[] = "/tmp/plix_template_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  fs::path folder(pattern);
  std::wstring file = (folder / "t.txt").wstring();
  // The script saves "[(#k#)]" followed by the euro sign to t.txt, then draws the file as UTF-8
  // with k bound to "K". It then tries to draw the folder itself. That second call must raise an
  // error while the first draw's output stays buffered for Flush.
  std::wstring script =
      L"Set s = CreateObject(\"{61A133A0-72B9-4769-ACF4-78FA65F255C8}\")\n"
      L"s.Open\n"
      L"s.WriteText \"[(#k#)]\" & ChrW(8364)\n"
      L"s.SaveToFile \"" +
      file +
      L"\", 2\n"
      L"Set d = CreateObject(\"{6CA3DD8D-C663-4A3F-AE07-8D40F043ABD9}\")\n"
      L"d(\"k\") = \"K\"\n"
      L"Set t = CreateObject(\"{6F026685-9E59-4111-9964-05B121FFD6EB}\")\n"
      L"Set t.Script = d\n"
      L"t.ProcessTemplateFile \"" +
      file +
      L"\", \"utf-8\"\n"
      L"On Error Resume Next\n"
      L"t.ProcessTemplateFile \"" +
      folder.wstring() +
      L"\", \"utf-8\"\n"
      L"out.Write t.Flush() & \"|\" & (Err.Number <> 0)\n";
  Engine engine;
  EXPECT_EQ(engine.run(script), S_OK);
  // The expected output is the file's rendered text, then True from the failed folder draw.
  EXPECT_EQ(engine.output(), L"[K]\x20ac|True");
  // The error_code overload keeps cleanup from throwing if removal fails.
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

}  // namespace
