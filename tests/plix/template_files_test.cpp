// Template files: building and checking paths, drawing with nested templates,
// the not-found event and the compiled-template cache, over a temporary folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "components/plix/framework.h"
#include "components/plix/template_files.h"
#include "plix/fake_sinks.h"
#include "row_name.h"

namespace {

namespace fs = std::filesystem;
using namespace plix;

// Tests DrawTemplateFile and its path helpers over a temporary folder of template files. The
// TemplateFiles fixture builds that folder and owns all the state a TemplateFileDraw is built
// from: folder, extension, charset, permission root, cache flag, current path, nesting depth, a
// restart callback and a reader. Its Engine draws a file whenever a tag carries the '%' command,
// so nested templates recurse back through the fixture's draw method. Results are checked through
// the text sink, the returned HRESULT and last_reported_error. Other tests cover
// ResolveTemplatePath, IsTemplatePathPermitted, the On_TemplateNotFound event, the
// compiled-template cache keyed by path and file time, and threads sharing that cache.
std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Reads a regular file's UTF-8 text, as the stream component does.
HRESULT read_file(BSTR path, BSTR, BSTR* out) {
  // Narrows the BSTR one character at a time, keeping only the low byte of each wide character.
  std::string p;
  for (const wchar_t* c = path; *c; ++c) p += static_cast<char>(*c);
  // The file is opened first only to check its type. O_NONBLOCK keeps the open from waiting on a
  // FIFO or device, and a folder fails S_ISREG, so drawing a folder ends in a read failure.
  int fd = open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return E_FAIL;
  struct stat st;
  bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  close(fd);
  if (!regular) return E_FAIL;
  // The whole file is read as bytes once the check passes; the charset argument is ignored.
  std::ifstream in(p, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  *out = _bstr_t(bytes.c_str()).Detach();
  return S_OK;
}

// The "On_TemplateNotFound" handler of a page script.
class NotFoundScript final : public IDispatch {
public:
  HRESULT lookup = S_OK;  // what GetIDsOfNames answers
  // Invoke returns this failure after recording what it saw.
  HRESULT invoke = S_OK;
  // Copied into the call's result when invoke succeeds; the tests use false here to ask for a
  // restart.
  _variant_t answer;
  // Set to *current at the moment of the call; the initial marker shows the handler never ran.
  std::wstring path_seen = L"(not called)";
  // Points at the fixture's current_, so the handler can see which template counts as current
  // during the event.
  std::wstring* current = nullptr;
  // Records the first argument the event passes; the tests expect the script object itself.
  IDispatch* first_argument = nullptr;

  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // Fixed counts, because the object lives inside the fixture and is never freed through Release.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* ids) override {
    if (FAILED(lookup)) return lookup;
    if (std::wstring(names[0]) != L"On_TemplateNotFound") return DISP_E_UNKNOWNNAME;
    // 7 is the only id that Invoke accepts.
    ids[0] = 7;
    return S_OK;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 UINT*) override {
    // Any call other than a method call with two arguments and an empty last one fails. The last
    // argument is rgvarg[0], because DISPPARAMS stores arguments in reverse order.
    if (id != 7 || flags != DISPATCH_METHOD || params->cArgs != 2 || params->rgvarg[0].vt != VT_EMPTY) return E_FAIL;
    first_argument = params->rgvarg[1].pdispVal;
    path_seen = *current;
    if (FAILED(invoke)) return invoke;
    return VariantCopy(result, &answer);
  }
};

class TemplateFiles : public testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/plix_templates_XXXXXX";
    root_ = mkdtemp(pattern);
    fs::create_directories(root_ + "/t/parts");
    fs::create_directories(root_ + "/t/sub.html");  // a folder named like a template
    // main draws parts/a, which draws b. parts/b.html also exists, so a lookup in the wrong folder
    // would show up as "wrong b".
    write("t/main.html", "M[(#%parts/a#)]");
    write("t/parts/a.html", "a(#%b#)");
    write("t/b.html", "b");
    write("t/parts/b.html", "wrong b");
    // self draws itself, so it only stops at the nesting limit.
    write("t/self.html", "(#%self#)");
    // This file lies outside t, for the cases that try to climb out of the folder.
    write("secret.html", "secret");
    folder_ = wide(root_) + L"/t";
    ext_ = L".html";
    engine_.SetOutput(sink_);
  }
  void TearDown() override {
    // Output is detached from the engine before the sink it points at is released.
    engine_.SetOutput(nullptr);
    sink_->Release();
    fs::remove_all(root_);
  }
  void write(const std::string& name, const std::string& text) { std::ofstream(root_ + "/" + name) << text; }

  // The page controller's engine: "%" tags draw the named template file.
  class Engine : public CTemplatorConcept {
  public:
    explicit Engine(TemplateFiles& t) : CTemplatorConcept(kPlixCommandChars), t_(t) {}
    HRESULT DrawTag(const TemplateTag& tag) override {
      // A '%' tag draws the named file through the same fixture state, so current_ and nesting_
      // are shared by every level of nesting.
      if (tag.command == L'%') return t_.draw(tag.name);
      return S_OK;
    }

  private:
    TemplateFiles& t_;
  };

  // A TemplateFileDraw is built from the fixture's fields on every call, so changes a test makes
  // to folder_, cache_ or permission_ take effect on the next draw.
  HRESULT draw(const std::wstring& name) {
    TemplateFileDraw d{engine_,
                       &script_,
                       scripts_,
                       folder_,
                       ext_,
                       charset_,
                       permission_,
                       cache_,
                       current_,
                       nesting_,
                       [this] {
                         // The restart callback counts its calls and returns restart_result_.
                         ++restarts_;
                         return restart_result_;
                       },
                       read_file};
    return DrawTemplateFile(d, name);
  }

  std::string root_;
  // Created with new and released in TearDown, after the engine lets go of it.
  plix_test::TextSink* sink_ = new plix_test::TextSink;
  Engine engine_{*this};
  NotFoundScript script_;
  plix::ScriptItems scripts_;
  std::wstring folder_, ext_, charset_ = L"UTF-8", permission_, current_;
  bool cache_ = false;
  int nesting_ = 0, restarts_ = 0;
  HRESULT restart_result_ = S_OK;
};

struct DrawCase {
  const char* name;
  const wchar_t* folder;      // below the temporary folder; null: none
  const wchar_t* permission;  // below the temporary folder; null: none
  const wchar_t* template_name;
  HRESULT hr;
  const wchar_t* output;
  const wchar_t* error;  // "@" stands for the temporary folder
};

std::ostream& operator<<(std::ostream& os, const DrawCase& c) { return os << c.name; }

// The messages show which form of the path failed. Invalid-path and nesting errors carry the
// joined folder-backslash-name form, such as "@/t\nope.html". Obtain and read errors carry the
// canonical path with slashes.
const DrawCase kDraws[] = {
    {"NameUnderFolder", L"/t", nullptr, L"main", S_OK, L"M[ab]", nullptr},
    {"LeadingSlashDropped", L"/t", nullptr, L"/main", S_OK, L"M[ab]", nullptr},
    {"LeadingBackslashDropped", L"/t", nullptr, L"\\main", S_OK, L"M[ab]", nullptr},
    {"FolderWithSlash", L"/t/", nullptr, L"main", S_OK, L"M[ab]", nullptr},
    {"MissingFile", L"/t", nullptr, L"nope", E_FAIL, L"", L"Template file path is invalid.[@/t\\nope.html]"},
    {"OutsidePermissionRoot", L"/t", L"/t/parts", L"main", E_FAIL, L"",
     L"Template file can't obtain.[@/t/main.html]"},
    {"DotDotLeavesTheFolder", L"/t", nullptr, L"..\\secret", E_FAIL, L"",
     L"Template file can't obtain.[@/secret.html]"},
    {"RootOfAnotherLetterCase", L"/t", L"/T", L"main", E_FAIL, L"", L"Template file can't obtain.[@/t/main.html]"},
    {"RootIsAPrefixOnly", L"/t", L"/t/par", L"parts\\a", E_FAIL, L"",
     L"Template file can't obtain.[@/t/parts/a.html]"},
    {"FolderNamedLikeATemplate", L"/t", nullptr, L"sub", E_FAIL, L"", L"Template file can't read.[@/t/sub.html]"},
    {"DrawsItselfTooDeep", L"/t", nullptr, L"self", E_FAIL, L"", L"Template nesting too deep.[@/t\\self.html]"},
};

class DrawFile : public TemplateFiles, public testing::WithParamInterface<DrawCase> {};

TEST_P(DrawFile, BuildsChecksAndRenders) {
  const DrawCase& c = GetParam();
  const std::wstring base = wide(root_);
  // Every row runs twice, without and with the compiled-template cache, and must give the same
  // result both times.
  for (bool cached : {false, true}) {
    SCOPED_TRACE(cached ? "cached" : "direct");
    cache_ = cached;
    folder_ = c.folder ? base + c.folder : L"";
    permission_ = c.permission ? base + c.permission : L"";
    sink_->text.clear();
    // Clearing the shared last error stops a row from passing on a message left by an earlier one.
    last_reported_error() = {};
    EXPECT_EQ(draw(c.template_name), c.hr);
    // Even a failed draw must leave current_ empty and nesting_ back at zero.
    EXPECT_EQ(current_, L"");
    EXPECT_EQ(nesting_, 0);
    if (c.hr == S_OK) {
      EXPECT_EQ(sink_->text, c.output);
    }
    if (c.error) {
      std::wstring expected = c.error;
      expected.replace(expected.find(L'@'), 1, base);
      EXPECT_EQ(last_reported_error().description, expected);
      EXPECT_EQ(last_reported_error().source, L"Plix");
      // On any error, nothing from secret.html may reach the output.
      EXPECT_EQ(sink_->text.find(L"secret"), std::wstring::npos);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Plix, DrawFile, testing::ValuesIn(kDraws), row_name);

// A NUL would cut the name: "main" followed by a NUL must not draw main.
TEST_F(TemplateFiles, NulInTheNameFailsTheCall) {
  folder_ = wide(root_) + L"/t";
  // Both names are built with explicit lengths, so the NUL stays inside the string.
  for (const std::wstring& name : {std::wstring(L"main\0", 5), std::wstring(L"main\0.txt", 9)}) {
    sink_->text.clear();
    // The expected code is E_INVALIDARG, not the E_FAIL of a missing file, and nothing is drawn.
    EXPECT_EQ(draw(name), E_INVALIDARG);
    EXPECT_EQ(sink_->text, L"");
  }
}

TEST_F(TemplateFiles, PathsResolveWithinTheirLimits) {
  const std::wstring base = wide(root_);
  struct Case {
    const char* name;
    std::wstring path;
    HRESULT hr;
    std::wstring canonical;
  } cases[] = {
      {"Empty", L"", E_FAIL, L""},
      {"BackslashesJoin", base + L"/t\\parts\\a.html", S_OK, base + L"/t/parts/a.html"},
      {"DotsResolved", base + L"/t/parts/../b.html", S_OK, base + L"/t/b.html"},
      {"Missing", base + L"/t/none.html", E_FAIL, L""},
      {"OverLongName", base + L"/" + std::wstring(1100, L'x'), E_FAIL, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The marker shows that result is appended to on success and left untouched on failure.
    std::wstring result = L"kept:";
    EXPECT_EQ(ResolveTemplatePath(c.path, result), c.hr);
    EXPECT_EQ(result, L"kept:" + c.canonical);
  }
  // A canonical path over 259 characters fails instead of being cut.
  std::string deep = root_ + "/" + std::string(200, 'd');
  fs::create_directories(deep);
  // Each component stays under the usual 255-byte name limit, so the file can be created, while
  // the whole path grows past the limit.
  std::ofstream(deep + "/" + std::string(80, 'f')) << "x";
  std::wstring result;
  EXPECT_EQ(ResolveTemplatePath(wide(deep + "/" + std::string(80, 'f')), result), E_FAIL);
  EXPECT_EQ(result, L"");
}

TEST_F(TemplateFiles, PermissionIsTheCanonicalRootAtAFolderBoundary) {
  const std::wstring base = wide(root_);
  const std::wstring file = base + L"/t/parts/a.html";
  struct Case {
    const char* name;
    std::wstring permission, folder, path;
    bool permitted;
  } cases[] = {
      {"UnderPermissionRoot", base + L"/t", L"", file, true},
      {"FolderServesWithoutPermissionPath", L"", base + L"/t/parts", file, true},
      {"PermissionPathWinsOverFolder", base + L"/t/parts", base + L"/other", base + L"/t/b.html", false},
      {"NoRootAtAll", L"", L"", file, false},
      {"RootWrittenWithBackslashes", base + L"\\t\\", L"", file, true},
      {"RootThroughDots", base + L"/t/parts/..", L"", file, true},
      {"PrefixOfAFolderName", base + L"/t/par", L"", file, false},
      {"OtherLetterCase", base + L"/T", L"", file, false},
      {"TheRootItself", base + L"/t", L"", base + L"/t", false},
      {"FileSystemRoot", L"/", L"", file, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsTemplatePathPermitted(c.permission, c.folder, c.path), c.permitted);
  }
}

TEST_F(TemplateFiles, NestedTemplateResolvesAgainstTheBackslashFolderOfItsParent) {
  // main.html draws "parts/a", built "<folder>\parts/a.html"; inside it "b" is
  // looked for up to the last backslash: "<folder>\b.html", not parts/b.html.
  EXPECT_EQ(draw(L"main"), S_OK);
  EXPECT_EQ(sink_->text, L"M[ab]");
}

TEST_F(TemplateFiles, NotFoundEventCanRestartTheDrawStep) {
  const std::wstring base = wide(root_);
  // Lets the handler record current_ at the moment it is called.
  script_.current = &current_;
  // An answer of false calls the restart callback once and the draw succeeds. true, no answer, no
  // handler or no scripts give E_FAIL with the read error. Failures from the lookup or from the
  // call come back unchanged.
  struct Case {
    const char* name;
    bool script_added;
    HRESULT lookup, invoke;
    _variant_t answer;
    HRESULT hr;
    int restarts;
  } cases[] = {
      {"FalseRestarts", true, S_OK, S_OK, _variant_t(false), S_OK, 1},
      {"TrueFails", true, S_OK, S_OK, _variant_t(true), E_FAIL, 0},
      {"NothingReturnedFails", true, S_OK, S_OK, _variant_t(), E_FAIL, 0},
      {"HandlerFailureReturned", true, S_OK, DISP_E_EXCEPTION, _variant_t(false), DISP_E_EXCEPTION, 0},
      {"NoHandler", true, DISP_E_UNKNOWNNAME, S_OK, _variant_t(), E_FAIL, 0},
      {"LookupFailureReturned", true, E_OUTOFMEMORY, S_OK, _variant_t(), E_OUTOFMEMORY, 0},
      {"NoScripts", false, S_OK, S_OK, _variant_t(false), E_FAIL, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // scripts_ is the list searched for the handler; when it is empty, no event reaches the
    // script.
    scripts_.clear();
    if (c.script_added) scripts_.push_back(&script_);
    script_.lookup = c.lookup;
    script_.invoke = c.invoke;
    script_.answer = c.answer;
    script_.path_seen = L"(not called)";
    restarts_ = 0;
    const std::wstring outer = folder_ + L"\\outer.html";  // drawn from inside another template
    current_ = outer;
    // sub.html is a folder, so reading it fails and raises the event.
    EXPECT_EQ(draw(L"sub"), c.hr);
    EXPECT_EQ(restarts_, c.restarts);
    // The caller's current path is restored whatever the outcome.
    EXPECT_EQ(current_, outer);
    if (c.script_added && SUCCEEDED(c.lookup)) {
      EXPECT_EQ(script_.path_seen, L"");  // no template is being rendered during the event
      // The handler receives the script object itself as its first argument.
      EXPECT_EQ(script_.first_argument, &script_);
    }
    if (c.hr == E_FAIL) {
      EXPECT_EQ(last_reported_error().description, L"Template file can't read.[" + base + L"/t/sub.html]");
    }
  }
}

TEST_F(TemplateFiles, CacheServesUntilTheFileTimeChanges) {
  cache_ = true;
  write("t/c.html", "one(#%b#)");
  const std::wstring key = folder_ + L"\\c.html";
  // Access and modification time are both set to the same whole second on every call.
  struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
  std::string file = root_ + "/t/c.html";
  utimes(file.c_str(), times);
  ASSERT_EQ(draw(L"c"), S_OK);
  CompiledTemplate* first = compiled_template_cache().Lookup(key);
  ASSERT_NE(first, nullptr);
  // The stamp is the seconds scaled by 10000000 plus a fixed offset, so equal seconds give equal
  // stamps.
  EXPECT_EQ(first->modified_stamp, 1000000000ull * 10000000ull + 116444736000000000ull);

  // Changed within the same second: the stored template is still served.
  write("t/c.html", "two(#%b#)");
  // Resetting the time after the rewrite keeps the stamp equal, so only the content differs.
  utimes(file.c_str(), times);
  sink_->text.clear();
  ASSERT_EQ(draw(L"c"), S_OK);
  EXPECT_EQ(sink_->text, L"oneb");
  CompiledTemplate* again = compiled_template_cache().Lookup(key);
  // Lookup returns the same stored object along with a reference, which the caller releases.
  EXPECT_EQ(again, first);
  again->Release();

  // Without the cache the file is read and rendered anew.
  cache_ = false;
  sink_->text.clear();
  ASSERT_EQ(draw(L"c"), S_OK);
  EXPECT_EQ(sink_->text, L"twob");

  // A new modification time makes the next cached draw compile again.
  cache_ = true;
  // Moving the time ten seconds on gives a different stamp.
  times[1].tv_sec += 10;
  utimes(file.c_str(), times);
  sink_->text.clear();
  ASSERT_EQ(draw(L"c"), S_OK);
  EXPECT_EQ(sink_->text, L"twob");
  CompiledTemplate* fresh = compiled_template_cache().Lookup(key);
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh->modified_stamp, first->modified_stamp);
  fresh->Release();
  first->Release();

  // Another spelling of the same file is another entry.
  size_t before = compiled_template_cache().size();
  // A trailing slash makes a different key string, so c.html and the b.html it draws are both
  // stored again.
  folder_ += L"/";
  ASSERT_EQ(draw(L"c"), S_OK);
  EXPECT_EQ(compiled_template_cache().size(), before + 2);  // c.html and the b.html it draws
}

// A cache hit skips making the path canonical only while the path still
// reaches the file and root folder that were checked: a file swapped for a
// link out of the root, or a root narrowed to another folder, is refused again.
TEST_F(TemplateFiles, CachedPathIsCheckedAgainWhenItsFileOrRootChanges) {
  cache_ = true;
  // Both files carry one time, so only their identity tells them apart.
  struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
  // Gives a file the shared fixed time.
  auto stamp = [&](const std::string& name) { utimes((root_ + "/" + name).c_str(), times); };
  write("t/v.html", "inside");
  write("outside.html", "outside");
  stamp("t/v.html");
  stamp("outside.html");
  // The permission root is a link, so that it can be moved to another folder.
  fs::create_directory_symlink(root_ + "/t", root_ + "/perm");
  permission_ = wide(root_) + L"/perm";
  // Draws twice, so the second draw is served from the cache before anything changes.
  auto vouch = [&] {
    for (int i = 0; i < 2; ++i) {
      sink_->text.clear();
      ASSERT_EQ(draw(L"v"), S_OK);
      ASSERT_EQ(sink_->text, L"inside");
    }
  };

  struct Step {
    const char* name;
    std::function<void()> change;
    const wchar_t* error;  // "@" stands for the temporary folder
  } steps[] = {
      {"file_swapped_for_a_link_out",
       [&] {
         // The same name and the same time, but the file is now a link to one outside the root.
         fs::remove(root_ + "/t/v.html");
         fs::create_symlink(root_ + "/outside.html", root_ + "/t/v.html");
       },
       L"Template file can't obtain.[@/outside.html]"},
      {"root_moved_to_another_folder",
       [&] {
         fs::remove(root_ + "/perm");
         // The root link now points at parts, which does not hold v.html.
         fs::create_directory_symlink(root_ + "/t/parts", root_ + "/perm");
       },
       L"Template file can't obtain.[@/t/v.html]"},
  };
  for (auto& step : steps) {
    SCOPED_TRACE(step.name);
    // Each step restores a plain v.html first, so the steps do not depend on each other's
    // leftovers.
    fs::remove(root_ + "/t/v.html");
    write("t/v.html", "inside");
    stamp("t/v.html");
    vouch();
    step.change();
    sink_->text.clear();
    last_reported_error() = {};
    EXPECT_EQ(draw(L"v"), E_FAIL);
    EXPECT_EQ(sink_->text, L"");
    std::wstring expected = step.error;
    expected.replace(expected.find(L'@'), 1, wide(root_));
    EXPECT_EQ(last_reported_error().description, expected);
  }
}

TEST(TemplateCache, KeepsAtMostItsCapOfKeys) {
  CompiledTemplateCache cache;
  for (size_t i = 0; i < CompiledTemplateCache::kMaxEntries; ++i) {
    CompiledTemplate* t = CompiledTemplate::Create();
    // The local reference is released right after storing, so the cache has to hold its own for
    // the later lookup to work.
    cache.Store(L"/nowhere\\" + std::to_wstring(i), t);
    t->Release();
  }
  EXPECT_EQ(cache.size(), CompiledTemplateCache::kMaxEntries);
  CompiledTemplate* extra = CompiledTemplate::Create();
  cache.Store(L"/nowhere\\extra", extra);
  // Once the cap is reached, a new key is not stored.
  EXPECT_EQ(cache.Lookup(L"/nowhere\\extra"), nullptr);
  cache.Store(L"/nowhere\\7", extra);  // a known key is still replaced
  CompiledTemplate* found = cache.Lookup(L"/nowhere\\7");
  EXPECT_EQ(found, extra);
  if (found) found->Release();
  extra->Release();
  EXPECT_EQ(cache.size(), CompiledTemplateCache::kMaxEntries);
}

TEST_F(TemplateFiles, TemplateCacheTwoThreadsMissingTogetherBothRender) {
  write("t/shared.html", "s(#%b#)s");
  cache_ = true;
  std::wstring outputs[4];
  std::vector<std::thread> threads;
  for (auto& output : outputs)
    threads.emplace_back([this, &output] {
      // Each thread is its own page with its own controller state.
      struct ThreadPage : CTemplatorConcept {
        TemplateFileDraw* d = nullptr;
        ThreadPage() : CTemplatorConcept(kPlixCommandChars) {}
        HRESULT DrawTag(const TemplateTag& tag) override {
          return tag.command == L'%' ? DrawTemplateFile(*d, tag.name) : S_OK;
        }
      } page;
      auto* sink = new plix_test::TextSink;
      page.SetOutput(sink);
      plix::ScriptItems none;
      std::wstring current;
      int nesting = 0;
      // Cache on, no script and no restart callback: only the shared cache links the threads.
      TemplateFileDraw d{page,        nullptr, none,    folder_, ext_,    charset_,
                         permission_, true,    current, nesting, nullptr, read_file};
      page.d = &d;
      // A thread stops at its first failure, which leaves its output short of the full 50 copies.
      for (int i = 0; i < 50; ++i)
        if (FAILED(DrawTemplateFile(d, L"shared"))) break;
      page.SetOutput(nullptr);
      output = sink->text;
      sink->Release();
    });
  for (auto& t : threads) t.join();
  std::wstring expected;
  // Each thread must have drawn "sbs" 50 times, with nothing lost or mixed in from another thread.
  for (int i = 0; i < 50; ++i) expected += L"sbs";
  for (const auto& output : outputs) EXPECT_EQ(output, expected);
}

}  // namespace
