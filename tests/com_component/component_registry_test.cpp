// The class registry and library loader against a real component library,
// registered in a temporary REGISTRY folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>

#include "kel.h"
#include "tests/com_component/test_widget.h"

namespace fs = std::filesystem;

namespace {

constexpr const wchar_t* kWidgetClsidText = L"{7C3A1E52-9B04-4D6F-A1C8-3E5D2B7F9A10}";
// A class identifier whose file leads to the widget library, which does not know it.
constexpr const char* kUnknownClassFile = "{11111111-2222-3333-4444-555555555555}.dylib";
constexpr CLSID kUnknownClass = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
// A class identifier whose file is the library without an entry point.
constexpr CLSID kNoEntryClass = {0x99999999, 0x8888, 0x7777, {0x66, 0x66, 0x55, 0x55, 0x44, 0x44, 0x33, 0x33}};

std::wstring text_of(BSTR s) { return s ? std::wstring(s, SysStringLen(s)) : std::wstring(); }

class Registry : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/halv_registry_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    folder = root / "reg";
    fs::create_directory(folder);
    fs::create_symlink(TEST_COMPONENT_FILE, folder / "{7C3A1E52-9B04-4D6F-A1C8-3E5D2B7F9A10}.dylib");
    fs::create_symlink(TEST_COMPONENT_FILE, folder / "{0000ABCD-000F-00E0-0A0B-0C0D0E0F0001}.dylib");
    fs::create_symlink(TEST_COMPONENT_FILE, folder / "TESTLIB.dylib");
    fs::create_symlink(TEST_COMPONENT_FILE, folder / kUnknownClassFile);
    fs::create_symlink(TEST_NOENTRY_FILE, folder / "NOENTRY.dylib");
    fs::create_symlink(TEST_NOENTRY_FILE, folder / "{99999999-8888-7777-6666-555544443333}.dylib");
    write("TEST.WIDGET.clsid", "{7c3a1e52-9b04-4d6f-a1c8-3e5d2b7f9a10}\n");
    use_registry(folder.string());
  }
  void TearDown() override {
    kel_set_registry_folder(nullptr);
    unsetenv("REGISTRY");
    fs::remove_all(root);
  }

  void write(const std::string& name, const std::string& text, const fs::path& where = {}) {
    std::ofstream(where.empty() ? folder / name : where / name) << text;
  }
  static void use_registry(const std::string& value) { setenv("REGISTRY", value.c_str(), 1); }

  fs::path root;
  fs::path folder;
};

TEST_F(Registry, ProgIdLookupReadsTheUpperCaseFileAtEveryCall) {
  for (const std::string& value : {folder.string(), folder.string() + "/"}) {
    use_registry(value);
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(L"test.Widget", &clsid), S_OK) << value;
    EXPECT_EQ(clsid, CLSID_TestWidget);
  }
  // The variable is read afresh: no registry, no class.
  unsetenv("REGISTRY");
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID(L"Test.Widget", &clsid), CO_E_CLASSSTRING);
  use_registry("");
  EXPECT_EQ(CLSIDFromProgID(L"Test.Widget", &clsid), CO_E_CLASSSTRING);
}

// A host hands its folder over once: lookups and loads use it whatever the
// environment says, until it is taken back.
TEST_F(Registry, AHandedFolderTakesThePlaceOfTheEnvironment) {
  use_registry((root / "elsewhere").string());
  ASSERT_EQ(kel_set_registry_folder(folder.c_str()), S_OK);
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(L"Test.Widget", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_TestWidget);
  ITestWidget* widget = nullptr;
  ASSERT_EQ(
      CoCreateInstance(&clsid, nullptr, CLSCTX_INPROC_SERVER, &IID_ITestWidget, reinterpret_cast<void**>(&widget)),
      S_OK);
  widget->Release();

  // An empty folder is the host's "no registry", whatever REGISTRY says.
  use_registry(folder.string());
  ASSERT_EQ(kel_set_registry_folder(""), S_OK);
  EXPECT_EQ(CLSIDFromProgID(L"Test.Widget", &clsid), CO_E_CLASSSTRING);

  ASSERT_EQ(kel_set_registry_folder(nullptr), S_OK);  // back to the environment
  EXPECT_EQ(CLSIDFromProgID(L"Test.Widget", &clsid), S_OK);
}

// Lookups of a file that has not changed may be answered from memory; every
// change of the file shows at the next lookup.
TEST_F(Registry, ProgIdLookupSeesEveryChangeOfTheFile) {
  const CLSID first = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
  const CLSID second = {0x66666666, 0x7777, 0x8888, {0x99, 0x99, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}};
  const char* first_text = "{11111111-2222-3333-4444-555555555555}\n";
  const char* second_text = "{66666666-7777-8888-9999-aaaaaaaaaaaa}\n";
  fs::path file = folder / "CHANGING.CLASS.clsid";
  // An old time, so that the file counts as settled.
  auto age = [&](long seconds_ago) {
    timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds_ago;
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  };
  struct Row {
    const char* name;
    std::function<void()> change;
    HRESULT hr;
    const CLSID* expected;
  };
  const Row rows[] = {
      {"RewrittenInPlace",
       [&] {
         std::ofstream(file, std::ios::in | std::ios::out) << second_text;
         age(50);
       },
       S_OK, &second},
      {"ReplacedWithTheSameTime",
       [&] {
         write("NEW.tmp", second_text);
         fs::rename(folder / "NEW.tmp", file);
         age(100);
       },
       S_OK, &second},
      {"RewrittenJustNow", [&] { std::ofstream(file, std::ios::in | std::ios::out) << second_text; }, S_OK, &second},
      {"Removed", [&] { fs::remove(file); }, CO_E_CLASSSTRING, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    write("CHANGING.CLASS.clsid", first_text);
    age(100);
    CLSID clsid{};
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(CLSIDFromProgID(L"Changing.Class", &clsid), S_OK);
      EXPECT_EQ(clsid, first);
    }
    row.change();
    clsid = CLSID{};
    EXPECT_EQ(CLSIDFromProgID(L"Changing.Class", &clsid), row.hr);
    if (row.expected) {
      EXPECT_EQ(clsid, *row.expected);
    }
  }
}

// The files names lead to are remembered per thread, a few at a time: a
// lookup in another folder, or of another name, must still read its own file,
// whether asked first, again among others or after its entry was reused.
TEST_F(Registry, ProgIdLookupFollowsTheFolderAndTheName) {
  const CLSID other = {0x66666666, 0x7777, 0x8888, {0x99, 0x99, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}};
  fs::path second = root / "reg2";
  fs::create_directory(second);
  write("TEST.WIDGET.clsid", "{66666666-7777-8888-9999-aaaaaaaaaaaa}\n", second);
  write("OTHER.NAME.clsid", "{66666666-7777-8888-9999-aaaaaaaaaaaa}\n");
  struct Step {
    const char* name;
    const fs::path* registry;
    const wchar_t* progid;
    HRESULT hr;
    const CLSID* expected;
  };
  const Step steps[] = {
      {"FirstFolder", &folder, L"Test.Widget", S_OK, &CLSID_TestWidget},
      {"SameNameOtherFolder", &second, L"Test.Widget", S_OK, &other},
      {"BackToTheFirstFolder", &folder, L"Test.Widget", S_OK, &CLSID_TestWidget},
      {"OtherNameSameFolder", &folder, L"Other.Name", S_OK, &other},
      {"NameOnlyInTheFirstFolder", &second, L"Other.Name", CO_E_CLASSSTRING, nullptr},
      {"RefusedNameAfterAGoodOne", &folder, L"a..b", CO_E_CLASSSTRING, nullptr},
      {"LongerNameWithTheSameStart", &folder, L"Test.WidgetX", CO_E_CLASSSTRING, nullptr},
      {"ShorterNameWithTheSameStart", &folder, L"Test.Widge", CO_E_CLASSSTRING, nullptr},
      {"SameNameOtherFolderAmongOthers", &second, L"Test.Widget", S_OK, &other},
      {"FirstFolderAfterManyNames", &folder, L"Test.Widget", S_OK, &CLSID_TestWidget},
      {"OtherNameAfterItsEntryWasReused", &folder, L"Other.Name", S_OK, &other},
      {"OtherNameStillMissingInTheSecondFolder", &second, L"Other.Name", CO_E_CLASSSTRING, nullptr},
      {"AlternatingNamesFirst", &folder, L"Test.Widget", S_OK, &CLSID_TestWidget},
      {"AlternatingNamesSecond", &folder, L"Other.Name", S_OK, &other},
      {"AlternatingNamesFirstAgain", &folder, L"Test.Widget", S_OK, &CLSID_TestWidget},
      {"RefusedNameAgainAmongRememberedOnes", &folder, L"a..b", CO_E_CLASSSTRING, nullptr},
  };
  write("A..B.clsid", "{7c3a1e52-9b04-4d6f-a1c8-3e5d2b7f9a10}\n");
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    use_registry(step.registry->string());
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(step.progid, &clsid), step.hr);
    if (step.expected) {
      EXPECT_EQ(clsid, *step.expected);
    }
  }
}

TEST_F(Registry, ProgIdFailures) {
  write("LEADING.SPACE.clsid", " {7c3a1e52-9b04-4d6f-a1c8-3e5d2b7f9a10}\n");
  write("TEN.FIELDS.clsid", "{7c3a1e52-9b04-4d6f-a1c8-3e5d2b7f9a}\n");
  struct Case {
    const wchar_t* progid;
    HRESULT expected;
  };
  const Case cases[] = {
      {L"Missing.Class", CO_E_CLASSSTRING},
      {L"Leading.Space", E_FAIL},
      {L"Ten.Fields", E_FAIL},
  };
  for (const Case& c : cases) {
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(c.progid, &clsid), c.expected) << c.progid;
  }
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID(nullptr, &clsid), E_INVALIDARG);
  EXPECT_EQ(CLSIDFromProgID(L"Test.Widget", nullptr), E_INVALIDARG);
}

TEST_F(Registry, ProgIdsThatCouldLeaveTheFolderAreRefused) {
  // Every one of these names a registration file that exists; none may be read.
  fs::create_directory(root / "OTHER");
  write("X.clsid", "{7c3a1e52-9b04-4d6f-a1c8-3e5d2b7f9a10}\n", root / "OTHER");
  write("A..B.clsid", "{7c3a1e52-9b04-4d6f-a1c8-3e5d2b7f9a10}\n");
  fs::create_directory(folder / "SUB");
  write("Y.clsid", "{7c3a1e52-9b04-4d6f-a1c8-3e5d2b7f9a10}\n", folder / "SUB");
  write("C\tD.clsid", "{7c3a1e52-9b04-4d6f-a1c8-3e5d2b7f9a10}\n");
  for (const wchar_t* progid : {L"../OTHER/X", L"..\\OTHER\\X", L"a..b", L"sub/y", L"c\td"}) {
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(progid, &clsid), CO_E_CLASSSTRING) << progid;
    EXPECT_EQ(clsid, CLSID_NULL) << progid;
  }
}

// Creates a widget and returns how the library says it was asked for.
std::wstring describe(ITestWidget* widget) {
  BSTR text = nullptr;
  EXPECT_EQ(widget->Describe(&text), S_OK);
  std::wstring result = text_of(text);
  SysFreeString(text);
  return result;
}

TEST_F(Registry, CreatesByClsidNameAndMoniker) {
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(L"Test.Widget", &clsid), S_OK);
  ITestWidget* by_clsid = nullptr;
  ASSERT_EQ(
      CoCreateInstance(&clsid, nullptr, CLSCTX_INPROC_SERVER, &IID_ITestWidget, reinterpret_cast<void**>(&by_clsid)),
      S_OK);
  EXPECT_EQ(describe(by_clsid), L"clsid");
  // The library's file name keeps every leading zero of every field.
  ITestWidget* by_zero_clsid = nullptr;
  ASSERT_EQ(CoCreateInstance(&CLSID_TestZeroWidget, nullptr, CLSCTX_INPROC_SERVER, &IID_ITestWidget,
                             reinterpret_cast<void**>(&by_zero_clsid)),
            S_OK);
  EXPECT_EQ(by_zero_clsid->LibraryToken(), by_clsid->LibraryToken());
  by_zero_clsid->Release();

  struct Case {
    const wchar_t* name;
    bool moniker;
    const wchar_t* how;
  };
  const Case cases[] = {
      {L"testlib.Widget", false, L"name:Widget"},
      {L"TestLib", false, L"default"},  // no "." means no class name
      {L"new:testlib.Widget", true, L"name:Widget"},
      {L"NEW:TESTLIB.Widget", true, L"name:Widget"},
  };
  for (const Case& c : cases) {
    ITestWidget* widget = nullptr;
    HRESULT hr = c.moniker ? CoGetObject(c.name, nullptr, &IID_ITestWidget, reinterpret_cast<void**>(&widget))
                           : CoCreateInstanceByName(c.name, nullptr, 0, &IID_ITestWidget,
                                                    reinterpret_cast<void**>(&widget));
    ASSERT_EQ(hr, S_OK) << c.name;
    EXPECT_EQ(describe(widget), c.how) << c.name;
    // Reached through other file names, it is still the one loaded copy.
    EXPECT_EQ(widget->LibraryToken(), by_clsid->LibraryToken()) << c.name;
    widget->Release();
  }
  by_clsid->Release();

  // Every factory was given back and every object freed.
  auto can_unload = reinterpret_cast<PFN_DllCanUnloadNow>(
      GetProcAddress(LoadLibraryW(L"TESTLIB"), "DllCanUnloadNow"));
  ASSERT_NE(can_unload, nullptr);
  EXPECT_EQ(can_unload(), S_OK);
}

TEST_F(Registry, CreationFailures) {
  void* out = nullptr;
  const CLSID missing = {0xDEADBEEF, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  EXPECT_EQ(CoCreateInstance(&missing, nullptr, 0, &IID_IUnknown, &out), E_FAIL);
  EXPECT_EQ(CoCreateInstance(&kUnknownClass, nullptr, 0, &IID_IUnknown, &out), E_FAIL);
  EXPECT_EQ(CoCreateInstance(&kNoEntryClass, nullptr, 0, &IID_IUnknown, &out), E_FAIL);
  EXPECT_EQ(out, nullptr);

  // The factory's own answers pass through.
  IUnknown* outer = nullptr;
  ASSERT_EQ(CoCreateInstance(&CLSID_TestWidget, nullptr, 0, &IID_IUnknown, reinterpret_cast<void**>(&outer)), S_OK);
  EXPECT_EQ(CoCreateInstance(&CLSID_TestWidget, outer, 0, &IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(CoCreateInstanceByName(L"testlib.Widget", nullptr, 0, &IID_IDispatch, &out), E_NOINTERFACE);
  outer->Release();
  EXPECT_EQ(out, nullptr);

  struct Case {
    const wchar_t* name;
    HRESULT by_name;
  };
  const Case cases[] = {
      {L"nosuchlib.Widget", CO_E_CLASSSTRING},
      {L"noentry.Widget", CO_E_CLASSSTRING},
      {L"testlib.Gadget", CO_E_CLASSSTRING},  // the library refuses the class
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CoCreateInstanceByName(c.name, nullptr, 0, &IID_IUnknown, &out), c.by_name) << c.name;
    std::wstring moniker = std::wstring(L"new:") + c.name;
    EXPECT_EQ(CoGetObject(moniker.c_str(), nullptr, &IID_IUnknown, &out), E_FAIL) << c.name;
  }
  EXPECT_EQ(CoGetObject(L"testlib.Widget", nullptr, &IID_IUnknown, &out), E_FAIL);
  EXPECT_EQ(CoGetObject(L"ne", nullptr, &IID_IUnknown, &out), E_FAIL);
  EXPECT_EQ(out, nullptr);
}

TEST_F(Registry, LoaderFindsLibrariesOnceAndResolvesTheExecutable) {
  HMODULE by_clsid = LoadLibraryW(kWidgetClsidText);
  ASSERT_NE(by_clsid, nullptr);
  EXPECT_EQ(LoadLibraryW(L"TESTLIB"), by_clsid);
  // A name with a separator is a path, opened as given with no extension added.
  std::wstring path = fs::path(TEST_COMPONENT_FILE).wstring();
  EXPECT_EQ(LoadLibraryW(path.c_str()), by_clsid);
  EXPECT_EQ(LoadLibraryW((folder / "TESTLIB").wstring().c_str()), nullptr);

  EXPECT_EQ(LoadLibraryW(L"NOSUCHLIB"), nullptr);
  EXPECT_EQ(LoadLibraryW(L""), nullptr);
  EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
  unsetenv("REGISTRY");
  EXPECT_EQ(LoadLibraryW(L"TESTLIB"), nullptr);  // not on the loader's own search path

  // The executable itself exports the API the libraries resolve.
  HMODULE self = GetModuleHandleW(nullptr);
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(GetProcAddress(self, "CoCreateInstance"), reinterpret_cast<FARPROC>(&CoCreateInstance));
  EXPECT_NE(GetProcAddress(self, "SysAllocString"), nullptr);
  EXPECT_EQ(GetModuleHandleW(L"TESTLIB"), nullptr);
  EXPECT_EQ(GetProcAddress(by_clsid, "NoSuchEntry"), nullptr);
  // A failed load must not find some other library's entry point.
  EXPECT_EQ(GetProcAddress(nullptr, "DllGetClassObject"), nullptr);
}

// A registry entry re-pointed, removed or replaced between loads: each load
// answers what the entry leads to now, never what it led to before.
TEST_F(Registry, LoaderFollowsEntriesAsTheyChange) {
  HMODULE widget = LoadLibraryW(L"TESTLIB");
  HMODULE no_entry = LoadLibraryW(L"NOENTRY");
  ASSERT_NE(widget, nullptr);
  ASSERT_NE(no_entry, nullptr);
  ASSERT_NE(widget, no_entry);
  EXPECT_EQ(LoadLibraryW(L"TESTLIB"), widget);

  fs::remove(folder / "TESTLIB.dylib");
  fs::create_symlink(TEST_NOENTRY_FILE, folder / "TESTLIB.dylib");
  EXPECT_EQ(LoadLibraryW(L"TESTLIB"), no_entry) << "re-pointed";

  fs::remove(folder / "TESTLIB.dylib");
  EXPECT_EQ(LoadLibraryW(L"TESTLIB"), nullptr) << "removed";

  fs::create_symlink(TEST_COMPONENT_FILE, folder / "TESTLIB.dylib");
  EXPECT_EQ(LoadLibraryW(L"TESTLIB"), widget) << "back again";

  // Another folder with the same name in it leading elsewhere.
  fs::path other = root / "other";
  fs::create_directory(other);
  fs::create_symlink(TEST_NOENTRY_FILE, other / "TESTLIB.dylib");
  use_registry(other.string());
  EXPECT_EQ(LoadLibraryW(L"TESTLIB"), no_entry) << "other folder";
  use_registry(folder.string());
  EXPECT_EQ(LoadLibraryW(L"TESTLIB"), widget) << "first folder again";
}

// The files names lead to are remembered per thread, a few at a time: each
// load still answers for its own name and folder, whether asked first, again
// among others, after its entry was reused or after its file went away.
TEST_F(Registry, LoaderAnswersEachNameInTurn) {
  fs::path other = root / "other";
  fs::create_directory(other);
  fs::create_symlink(TEST_NOENTRY_FILE, other / "TESTLIB.dylib");
  fs::create_symlink(TEST_COMPONENT_FILE, folder / "TESTLIBX.dylib");
  HMODULE widget = LoadLibraryW(L"TESTLIB");
  HMODULE no_entry = LoadLibraryW(L"NOENTRY");
  ASSERT_NE(widget, nullptr);
  ASSERT_NE(no_entry, nullptr);
  enum class Gives { Widget, NoEntry, Nothing };
  struct Step {
    const char* name;
    const fs::path* registry;
    const wchar_t* library;
    Gives gives;
    const char* removed;  // the folder's file taken away before the load
  };
  const Step steps[] = {
      {"First", &folder, L"TESTLIB", Gives::Widget, nullptr},
      {"SameNameOtherFolder", &other, L"TESTLIB", Gives::NoEntry, nullptr},
      {"FirstFolderAgain", &folder, L"TESTLIB", Gives::Widget, nullptr},
      {"OtherName", &folder, L"NOENTRY", Gives::NoEntry, nullptr},
      {"FirstNameAmongOthers", &folder, L"TESTLIB", Gives::Widget, nullptr},
      {"LongerNameWithTheSameStart", &folder, L"TESTLIBX", Gives::Widget, nullptr},
      {"ShorterNameWithTheSameStart", &folder, L"TESTLI", Gives::Nothing, nullptr},
      {"OtherCase", &folder, L"testlib", Gives::Nothing, nullptr},
      {"ByClassIdentifier", &folder, kWidgetClsidText, Gives::Widget, nullptr},
      {"NameOnlyInTheFirstFolder", &other, L"NOENTRY", Gives::Nothing, nullptr},
      {"FirstNameAfterItsEntryWasReused", &folder, L"TESTLIB", Gives::Widget, nullptr},
      {"RememberedNameWhoseFileWentAway", &folder, L"TESTLIB", Gives::Nothing, "TESTLIB.dylib"},
      {"OtherNameStillThere", &folder, L"NOENTRY", Gives::NoEntry, nullptr},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.removed) fs::remove(folder / step.removed);
    use_registry(step.registry->string());
    const HMODULE expected = step.gives == Gives::Widget    ? widget
                             : step.gives == Gives::NoEntry ? no_entry
                                                            : nullptr;
    EXPECT_EQ(LoadLibraryW(step.library), expected);
  }
}

TEST_F(Registry, LibrariesUseTheExecutablesApi) {
  ITestWidget* widget = nullptr;
  ASSERT_EQ(CoCreateInstance(&CLSID_TestWidget, nullptr, 0, &IID_ITestWidget, reinterpret_cast<void**>(&widget)),
            S_OK);
  // The library sees the context this thread set up.
  wchar_t name[] = L"Request";
  VARIANT got;
  VariantInit(&got);
  EXPECT_EQ(widget->ContextProperty(name, &got), E_FAIL);  // no context yet
  ASSERT_EQ(CoInitializeEx(nullptr, 0), S_OK);
  IContextProperties* props = nullptr;
  ASSERT_EQ(CoGetObjectContext(&IID_IContextProperties, reinterpret_cast<void**>(&props)), S_OK);
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  value.bstrVal = SysAllocString(L"from the host");
  ASSERT_EQ(props->SetProperty(name, value), S_OK);
  VariantClear(&value);
  ASSERT_EQ(widget->ContextProperty(name, &got), S_OK);
  EXPECT_EQ(text_of(got.bstrVal), L"from the host");
  VariantClear(&got);
  props->Release();
  CoUninitialize();

  VARIANT left, right;
  VariantInit(&left);
  VariantInit(&right);
  left.vt = VT_BSTR;
  left.bstrVal = SysAllocString(L"1.005");
  right.vt = VT_I8;
  right.llVal = 2;
  BSTR text = nullptr;
  ASSERT_EQ(widget->AddAndFormat(&right, &left, &text), S_OK);
  EXPECT_EQ(text_of(text), L"3.01");
  SysFreeString(text);
  VariantClear(&left);
  widget->Release();
}

TEST(ApiExport, RegistryContextAndArithmeticNamesAreExported) {
  const char* names[] = {
      "VarAdd",
      "VarSub",
      "VarMul",
      "VarDiv",
      "VarMod",
      "VarPow",
      "VarCat",
      "VarAnd",
      "VarOr",
      "VarXor",
      "VarNot",
      "VarAbs",
      "VarInt",
      "VarFix",
      "VarRound",
      "VarCmp",
      "_ZltRK10_variant_tS1_",  // operator<(_variant_t const&, _variant_t const&)
      "SystemTimeToVariantTime",
      "VariantTimeToSystemTime",
      "GetLocalTime",
      "VarR8FromDec",
      "VarFormatNumber",
      "StringFromGUID2",
      "CLSIDFromString",
      "IIDFromString",
      "CoCreateGuid",
      "CLSIDFromProgID",
      "LoadLibraryW",
      "GetModuleHandleW",
      "GetProcAddress",
      "CoCreateInstance",
      "CoCreateInstanceByName",
      "CoGetObject",
      "CoInitializeEx",
      "CoUninitialize",
      "CoGetObjectContext",
      "GetErrorInfo",
      "SetErrorInfo",
      "CreateErrorInfo",
      "LoadTypeLib",
      "ExcepinfoInit",
      "ExcepinfoCopy",
      "ExcepinfoClear",
      "CLSID_NULL",
      "IID_NULL",
      "IID_IUnknown",
      "IID_IClassFactory",
      "IID_IDispatch",
      "IID_ITypeInfo",
      "IID_ITypeLib",
      "IID_IEnumVARIANT",
      "IID_IErrorInfo",
      "IID_ICreateErrorInfo",
      "IID_IContextProperties",
      "IID_IGetContextProperties",
      "_ZTV9CoContext",
      "_ZTV19FakeCreateErrorInfo",
      "_ZTV11FakeTypeLib",
      "_ZTV12FakeTypeInfo",
  };
  HMODULE self = GetModuleHandleW(nullptr);
  for (const char* name : names) EXPECT_NE(GetProcAddress(self, name), nullptr) << name;
}

}  // namespace
