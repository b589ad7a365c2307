#include "host/module_symbols/module_symbol_cache.h"

#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "row_name.h"

namespace {

// ---------------------------------------------------------------------------
// A stand-in for libltdl: modules are tables of names; a handle is an address
// the test chooses, so one can be closed and given to another module.

struct StandIn {
  // Guards every field but missing_reports, which is atomic; symbol, close and exit take it
  // because the thread tests reach them from several threads at once.
  std::mutex lock;
  // Handle to that module's names; a handle missing here is closed or never opened, and look-ups
  // on it return null.
  std::map<void*, std::map<std::string, void*>> open;
  // Look-ups that reached the library, per handle, counted even when the handle or name is null.
  std::map<void*, int> symbol_calls;
  void* program = nullptr;  // the handle of the program itself
  // What stand_in_close returns; a nonzero value is a refused close, and the module then stays
  // open.
  int close_result = 0;
  int closes = 0;
  int exits = 0;
  // Bumped with fetch_add and no lock, so it is atomic rather than under the mutex.
  std::atomic<int> missing_reports{0};
};

StandIn& stand_in() {
  static StandIn library;
  return library;
}

// The call is counted before the inputs are checked, so a null handle or name still counts as one
// library call, as the NoName and NoHandle rows expect twice.
void* stand_in_symbol(void* handle, const char* name) {
  StandIn& library = stand_in();
  std::lock_guard<std::mutex> hold(library.lock);
  ++library.symbol_calls[handle];
  auto module = library.open.find(handle);
  if (!handle || !name || module == library.open.end()) return nullptr;
  auto found = module->second.find(name);
  return found == module->second.end() ? nullptr : found->second;
}

// Every close is counted, but only a zero close_result removes the module, so a refused close
// leaves its names answerable.
int stand_in_close(void* handle) {
  StandIn& library = stand_in();
  std::lock_guard<std::mutex> hold(library.lock);
  ++library.closes;
  if (library.close_result == 0) library.open.erase(handle);
  return library.close_result;
}

// Forgets every module at once; the ExitForgetsEveryModule test relies on handle_b then answering
// null.
int stand_in_exit() {
  StandIn& library = stand_in();
  std::lock_guard<std::mutex> hold(library.lock);
  ++library.exits;
  library.open.clear();
  return 0;
}

// Only the program handle is reported as not a file; the ProgramHandleIsNeverKept row expects both
// of its look-ups to reach the library.
bool stand_in_is_file(void* handle) { return handle != stand_in().program; }

// Counts the missing-name reports the cache makes when it answers null itself.
void stand_in_report_missing() { stand_in().missing_reports.fetch_add(1); }

const halv::ModuleSymbolFunctions kStandIn{stand_in_symbol, stand_in_close, stand_in_exit, stand_in_is_file,
                                           stand_in_report_missing};

// Addresses the stand-in hands out: only compared, never called.
char storage[8];
void* const kFirst = &storage[0];
void* const kSecond = &storage[1];
void* const kThird = &storage[2];

class ModuleSymbolCacheTest : public testing::Test {
protected:
  // Resets under the lock because earlier tests, including threaded ones, used the same static
  // StandIn.
  void SetUp() override {
    StandIn& library = stand_in();
    std::lock_guard<std::mutex> hold(library.lock);
    library.open.clear();
    library.symbol_calls.clear();
    library.program = nullptr;
    library.close_result = 0;
    library.closes = 0;
    library.exits = 0;
    library.missing_reports = 0;
  }
  // Replaces the handle's whole table without telling the cache, as a library reusing a freed
  // handle would.
  static void load(void* handle, std::map<std::string, void*> symbols) {
    std::lock_guard<std::mutex> hold(stand_in().lock);
    stand_in().open[handle] = std::move(symbols);
  }
  // operator[] inserts zero for a handle never asked, so an untouched handle reads 0.
  static int asked(void* handle) {
    std::lock_guard<std::mutex> hold(stand_in().lock);
    return stand_in().symbol_calls[handle];
  }
  halv::ModuleSymbolCache cache{kStandIn};
};

// Only their addresses serve as handles; the values are never read.
int handle_a, handle_b, program_handle;

struct LookupRow {
  const char* name;
  void* handle;
  const char* symbol;
  void* expected;
  int library_calls;    // of two look-ups, how many reach the library
  int missing_reports;  // of two look-ups, how many report a missing name from the cache
};

// Traced: FoundIsKept asks the library once for kFirst and answers the second time itself, so 1
// call and 0 reports; MissingIsKeptAndReported gets null from the library, then answers null
// itself and reports it once; rows with a null name or handle, or the program handle, send both
// look-ups on.
const LookupRow kLookupRows[] = {
    {"FoundIsKept", &handle_a, "SQLConnect", kFirst, 1, 0},
    {"MissingIsKeptAndReported", &handle_a, "SQLConnectW", nullptr, 1, 1},
    {"SameNameOtherModule", &handle_b, "SQLConnect", kThird, 1, 0},
    {"NoNameIsLeftToTheLibrary", &handle_a, nullptr, nullptr, 2, 0},
    {"NoHandleIsLeftToTheLibrary", nullptr, "SQLConnect", nullptr, 2, 0},
    {"ProgramHandleIsNeverKept", &program_handle, "SQLConnect", kSecond, 2, 0},
    {"LongNameIsKept", &handle_a, "SQLAVeryLongEntryPointNameOfFortyCharsX", kThird, 1, 0},
    {"LongMissingNameIsKeptAndReported", &handle_a, "SQLAVeryLongEntryPointNameOfFortyCharsW", nullptr, 1, 1},
    {"NameLongerThanAThreadRemembersIsKept", &handle_a,
     "SQLAnEntryPointNameOfSixtyFourCharactersThatNoThreadWillRemember", kSecond, 1, 0},
};

class ModuleSymbolLookups : public ModuleSymbolCacheTest, public testing::WithParamInterface<LookupRow> {};

// Every row loads all three modules, so a row on one handle also shows the others' names never
// leak into its answers.
TEST_P(ModuleSymbolLookups, AnswerAsTheLibraryDoes) {
  const LookupRow& row = GetParam();
  load(&handle_a, {{"SQLConnect", kFirst},
                   {"SQLFetch", kSecond},
                   {"SQLAVeryLongEntryPointNameOfFortyCharsX", kThird},
                   {"SQLAnEntryPointNameOfSixtyFourCharactersThatNoThreadWillRemember", kSecond}});
  load(&handle_b, {{"SQLConnect", kThird}});
  load(&program_handle, {{"SQLConnect", kSecond}});
  stand_in().program = &program_handle;
  // The same look-up twice: the first answer comes from somewhere, the second shows whether it was
  // kept.
  EXPECT_EQ(cache.symbol(row.handle, row.symbol), row.expected);
  EXPECT_EQ(cache.symbol(row.handle, row.symbol), row.expected);
  EXPECT_EQ(asked(row.handle), row.library_calls);
  EXPECT_EQ(stand_in().missing_reports.load(), row.missing_reports);
  // Each row uses one handle, so the library calls on it equal the cache's forwarded count.
  EXPECT_EQ(cache.forwarded(), static_cast<uint64_t>(row.library_calls));
}

INSTANTIATE_TEST_SUITE_P(Rows, ModuleSymbolLookups, testing::ValuesIn(kLookupRows), row_name);

// Both the found and the missing answer must be dropped on close: two look-ups before it and two
// after give 4 library calls.
TEST_F(ModuleSymbolCacheTest, HandleReusedAfterCloseAnswersForTheNewModule) {
  load(&handle_a, {{"SQLConnect", kFirst}});
  ASSERT_EQ(cache.symbol(&handle_a, "SQLConnect"), kFirst);
  ASSERT_EQ(cache.symbol(&handle_a, "SQLFetch"), nullptr);
  EXPECT_EQ(cache.close(&handle_a), 0);
  EXPECT_EQ(stand_in().closes, 1);
  // The library gives the freed handle to a module with other names.
  load(&handle_a, {{"SQLConnect", kSecond}, {"SQLFetch", kThird}});
  EXPECT_EQ(cache.symbol(&handle_a, "SQLConnect"), kSecond);
  EXPECT_EQ(cache.symbol(&handle_a, "SQLFetch"), kThird);
  EXPECT_EQ(asked(&handle_a), 4);
}

// A close made on another thread must also drop the answer this thread kept, or the last look-up
// would return kFirst.
TEST_F(ModuleSymbolCacheTest, HandleReusedAfterCloseOnAnotherThreadAnswersForTheNewModule) {
  load(&handle_a, {{"SQLConnect", kFirst}});
  ASSERT_EQ(cache.symbol(&handle_a, "SQLConnect"), kFirst);  // kept by this thread too
  std::thread other([&] {
    cache.close(&handle_a);
    load(&handle_a, {{"SQLConnect", kSecond}});
  });
  other.join();
  EXPECT_EQ(cache.symbol(&handle_a, "SQLConnect"), kSecond);
}

TEST_F(ModuleSymbolCacheTest, RefusedCloseStillForgetsAndReturnsTheLibrarysAnswer) {
  load(&handle_a, {{"SQLConnect", kFirst}});
  ASSERT_EQ(cache.symbol(&handle_a, "SQLConnect"), kFirst);
  stand_in().close_result = 1;
  EXPECT_EQ(cache.close(&handle_a), 1);
  EXPECT_EQ(cache.symbol(&handle_a, "SQLConnect"), kFirst);
  EXPECT_EQ(asked(&handle_a), 2);
}

// After exit handle_b answers null from the library, not the kSecond the cache had kept.
TEST_F(ModuleSymbolCacheTest, ExitForgetsEveryModule) {
  load(&handle_a, {{"SQLConnect", kFirst}});
  load(&handle_b, {{"SQLConnect", kSecond}});
  ASSERT_EQ(cache.symbol(&handle_a, "SQLConnect"), kFirst);
  ASSERT_EQ(cache.symbol(&handle_b, "SQLConnect"), kSecond);
  EXPECT_EQ(cache.exit(), 0);
  EXPECT_EQ(stand_in().exits, 1);
  load(&handle_a, {{"SQLConnect", kThird}});
  EXPECT_EQ(cache.symbol(&handle_a, "SQLConnect"), kThird);
  EXPECT_EQ(cache.symbol(&handle_b, "SQLConnect"), nullptr);
}

// Rounds of look-ups on one thread, as the driver manager makes one round per
// connect: whatever the order, every answer is the module's own, and the
// library is asked once per name of a module.
struct RoundsRow {
  const char* name;
  // Each round: the names asked, in order; a name starting with "b:" is asked
  // of the second module, "m" names are ones no module defines.
  std::vector<std::vector<std::string>> rounds;
};

// Builds prefix0 through prefix(count-1); many_names(3, "f") gives f0, f1, f2, and 32 bytes hold
// any prefix and count used here.
std::vector<std::string> many_names(int count, const char* prefix) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    char name[32];
    snprintf(name, sizeof name, "%s%d", prefix, i);
    names.emplace_back(name);
  }
  return names;
}

// Every "f" name used here is among the 400 defined below. MoreNamesThanAThreadRemembers asks 300
// defined names twice and 300 undefined once: 600 distinct pairs, so 600 forwarded and no missing
// reports.
const RoundsRow kRoundsRows[] = {
    {"SameOrderEveryRound", {{"f1", "f2", "m1", "f3"}, {"f1", "f2", "m1", "f3"}, {"f1", "f2", "m1", "f3"}}},
    {"RoundsThatSkipOrSwapNames",
     {{"f1", "f2", "f3", "m1"}, {"f1", "f3", "f2"}, {"m1", "f1"}, {"f1", "f2", "f3", "m1"}}},
    {"RoundCutShortThenWhole", {{"f1", "f2", "f3"}, {"f1"}, {"f1", "f2", "f3"}, {"f2", "f3"}}},
    {"TwoModulesTakingTurns", {{"f1", "b:f1", "f2", "b:f2"}, {"f1", "b:f1", "f2", "b:f2"}, {"b:f2", "f2"}}},
    {"SameNameTwiceInARound", {{"f1", "f1", "f2", "f1"}, {"f1", "f1", "f2", "f1"}}},
    {"MoreNamesThanAThreadRemembers", {many_names(300, "f"), many_names(300, "f"), many_names(300, "m")}},
};

class ModuleSymbolRounds : public ModuleSymbolCacheTest, public testing::WithParamInterface<RoundsRow> {};

TEST_P(ModuleSymbolRounds, AnswerEachNameAsItsModule) {
  // Static, so the 800 addresses stay fixed; each name gets a different address in each module.
  static char addresses[2][400];
  std::map<std::string, void*> first, second;
  const std::vector<std::string> defined_names = many_names(400, "f");
  for (size_t i = 0; i < defined_names.size(); ++i) {
    first[defined_names[i]] = &addresses[0][i];
    second[defined_names[i]] = &addresses[1][i];
  }
  load(&handle_a, first);
  load(&handle_b, second);
  // Each (handle, name) pair must be forwarded exactly once, whatever the round order.
  std::map<std::pair<void*, std::string>, int> distinct;
  int missing_from_cache = 0;
  for (size_t round = 0; round < GetParam().rounds.size(); ++round) {
    for (const std::string& asked_name : GetParam().rounds[round]) {
      // rfind at position 0 is a prefix test for "b:".
      const bool other = asked_name.rfind("b:", 0) == 0;
      void* handle = other ? static_cast<void*>(&handle_b) : static_cast<void*>(&handle_a);
      const std::string name(asked_name.c_str() + (other ? 2 : 0));
      const auto& module = other ? second : first;
      auto defined = module.find(name);
      SCOPED_TRACE("round " + std::to_string(round) + " name " + asked_name);
      EXPECT_EQ(cache.symbol(handle, name.c_str()), defined == module.end() ? nullptr : defined->second);
      // Post-increment, so only the second and later asks of an undefined name count; the first
      // goes to the library. SameOrderEveryRound asks m1 three times: 2 reports, and 4 distinct
      // pairs forwarded.
      if (distinct[{handle, name}]++ > 0 && defined == module.end()) ++missing_from_cache;
    }
  }
  EXPECT_EQ(cache.forwarded(), distinct.size());
  EXPECT_EQ(stand_in().missing_reports.load(), missing_from_cache);
}

INSTANTIATE_TEST_SUITE_P(Rows, ModuleSymbolRounds, testing::ValuesIn(kRoundsRows), row_name);

// What one cache was told is not taken for what another was: each keeps its
// own answers, and a thread's run of one is never read for the other.
TEST_F(ModuleSymbolCacheTest, AnotherCacheOnTheSameThreadAsksItsOwnWay) {
  // Same handle and name as the fixture's cache, asked on the same thread.
  halv::ModuleSymbolCache other{kStandIn};
  load(&handle_a, {{"SQLConnect", kFirst}});
  ASSERT_EQ(cache.symbol(&handle_a, "SQLConnect"), kFirst);
  ASSERT_EQ(cache.symbol(&handle_a, "SQLConnect"), kFirst);
  // Only `other` can see the new table; `cache` must still answer from what it kept.
  load(&handle_a, {{"SQLConnect", kSecond}});  // behind the first cache's back
  EXPECT_EQ(other.symbol(&handle_a, "SQLConnect"), kSecond);
  EXPECT_EQ(other.forwarded(), 1u);
  EXPECT_EQ(cache.symbol(&handle_a, "SQLConnect"), kFirst);  // what it kept
}

// Threads look up names of a module that stays open while another thread
// closes a second module over and over and loads a different one at the same
// handle: every answer must be the module's own.
class ModuleSymbolThreads : public ModuleSymbolCacheTest {};

// Four readers ask the 16 steady names 200 times, each starting at a different offset, plus one
// name no module has, while one thread reloads handle_b and closes it each round; any stale or
// crossed answer adds to wrong.
TEST_F(ModuleSymbolThreads, EachSeesOnlyItsModulesAnswers) {
  static char addresses[64];
  std::map<std::string, void*> steady;
  for (int i = 0; i < 16; ++i) steady["steady" + std::to_string(i)] = &addresses[i];
  load(&handle_a, steady);
  constexpr int kRounds = 200;
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < 16; ++i) {
          const std::string name = "steady" + std::to_string((i + t) % 16);
          if (cache.symbol(&handle_a, name.c_str()) != steady.at(name)) wrong.fetch_add(1);
        }
        if (cache.symbol(&handle_a, "absent") != nullptr) wrong.fetch_add(1);
      }
    });
  }
  std::thread reopener([&] {
    for (int round = 0; round < kRounds; ++round) {
      // Cycling through 32 addresses makes consecutive rounds at handle_b differ, so an answer
      // kept across a close would be caught.
      void* address = &addresses[16 + round % 32];
      load(&handle_b, {{"changing", address}});
      if (cache.symbol(&handle_b, "changing") != address) wrong.fetch_add(1);
      if (cache.symbol(&handle_b, "changing") != address) wrong.fetch_add(1);
      // The next round reloads handle_b with a new address; this close must have dropped the old
      // one.
      cache.close(&handle_b);
    }
  });
  for (std::thread& reader : readers) reader.join();
  reopener.join();
  EXPECT_EQ(wrong.load(), 0);
}

// ---------------------------------------------------------------------------
// The real libltdl, called from a library opened locally, as the driver
// manager calls it under KELDB: its calls must reach this program's cache.

struct Caller {
  void* library = nullptr;
  void* (*open)(const char*) = nullptr;
  void* (*symbol)(void*, const char*) = nullptr;
  int (*close)(void*) = nullptr;
  const char* (*error)() = nullptr;
  void* (*real_symbol)(void*, const char*) = nullptr;  // libltdl's own, uncached
};

// Opened once per process with RTLD_LOCAL, as the driver manager is; if dlopen fails the fields
// stay null and SetUp stops each test.
const Caller& caller() {
  static Caller c = [] {
    Caller made;
    made.library = dlopen(LTDL_CALLER_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!made.library) return made;
    made.open = reinterpret_cast<void* (*)(const char*)>(dlsym(made.library, "caller_open"));
    made.symbol = reinterpret_cast<void* (*)(void*, const char*)>(dlsym(made.library, "caller_symbol"));
    made.close = reinterpret_cast<int (*)(void*)>(dlsym(made.library, "caller_close"));
    made.error = reinterpret_cast<const char* (*)()>(dlsym(made.library, "caller_error"));
    // The caller's own dependencies: libltdl's definition, not this program's.
    made.real_symbol = reinterpret_cast<void* (*)(void*, const char*)>(dlsym(made.library, "lt_dlsym"));
    return made;
  }();
  return c;
}

class LibltdlThroughCache : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_NE(caller().library, nullptr) << dlerror();
    ASSERT_NE(caller().real_symbol, nullptr);
    // The caller's references bind to this program's definitions.
    ASSERT_NE(reinterpret_cast<void*>(caller().real_symbol), dlsym(RTLD_DEFAULT, "lt_dlsym"));
  }
  // Counts look-ups the process-wide cache passed to libltdl; SetUp has shown the caller's
  // lt_dlsym binds to this program.
  static uint64_t forwarded() { return halv::process_module_symbol_cache().forwarded(); }
};

struct NameRow {
  const char* name;
  const char* symbol;
};

// The expected answer is whatever libltdl itself gives, so rows such as strlen or the empty name
// need no assumption about what it finds.
const NameRow kNameRows[] = {
    {"InBothModules", "fixture_value"}, {"OnlyInThisModule", "only_in_one"}, {"OnlyInTheOtherModule", "only_in_two"},
    {"FromADependency", "strlen"},      {"Nowhere", "SQLDriverConnectW"},    {"Empty", ""},
};

class LibltdlNames : public LibltdlThroughCache, public testing::WithParamInterface<NameRow> {};

TEST_P(LibltdlNames, SameAddressAsLibltdlFirstAndFromTheCache) {
  const NameRow& row = GetParam();
  // Opened through the caller's lt_dlopen, so the handle is libltdl's own.
  void* module = caller().open(FIXTURE_ONE_PATH);
  ASSERT_NE(module, nullptr) << caller().error();
  // Uncached reference answer; the forwarded count is read only after it.
  void* expected = caller().real_symbol(module, row.symbol);
  const uint64_t before = forwarded();
  caller().error();  // clears the pending error
  EXPECT_EQ(caller().symbol(module, row.symbol), expected);
  EXPECT_EQ(caller().symbol(module, row.symbol), expected);
  // Only a failed look-up leaves an error behind, whether the library or the cache answered it.
  const char* error = caller().error();
  if (expected) {
    EXPECT_EQ(error, nullptr) << error;
  } else {
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error, "symbol not found");
  }
  // Of the two look-ups, exactly one reaches libltdl.
  EXPECT_EQ(forwarded() - before, 1u);
  EXPECT_EQ(caller().close(module), 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, LibltdlNames, testing::ValuesIn(kNameRows), row_name);

// Each round checks a name only in the other fixture answers null, so answers from a module closed
// at a reused handle would show.
TEST_F(LibltdlThroughCache, ModuleClosedAndAnotherOpenedAnswersForTheNewOne) {
  // Rounds, since the handle freed by one close is often (not always) the one
  // the next open gets.
  for (int round = 0; round < 4; ++round) {
    void* one = caller().open(FIXTURE_ONE_PATH);
    ASSERT_NE(one, nullptr) << caller().error();
    // The fixtures' fixture_value returns 1 and 2, so calling it proves which module answered.
    auto value = reinterpret_cast<int (*)()>(caller().symbol(one, "fixture_value"));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value(), 1);
    EXPECT_NE(caller().symbol(one, "only_in_one"), nullptr);
    EXPECT_EQ(caller().symbol(one, "only_in_two"), nullptr);
    ASSERT_EQ(caller().close(one), 0);

    void* two = caller().open(FIXTURE_TWO_PATH);
    ASSERT_NE(two, nullptr) << caller().error();
    value = reinterpret_cast<int (*)()>(caller().symbol(two, "fixture_value"));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value(), 2);
    EXPECT_EQ(caller().symbol(two, "only_in_one"), nullptr);
    EXPECT_EQ(caller().symbol(two, "only_in_two"), caller().real_symbol(two, "only_in_two"));
    EXPECT_NE(caller().symbol(two, "only_in_two"), nullptr);
    ASSERT_EQ(caller().close(two), 0);
  }
}

// libltdl gives both opens of one file the same counted handle; after the first close the module
// is still open, and its kept answer must still match.
TEST_F(LibltdlThroughCache, ModuleOpenedTwiceKeepsItsAnswersUntilTheLastClose) {
  void* first = caller().open(FIXTURE_ONE_PATH);
  void* second = caller().open(FIXTURE_ONE_PATH);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first, second);  // one handle, counted
  void* expected = caller().real_symbol(first, "fixture_value");
  EXPECT_EQ(caller().symbol(first, "fixture_value"), expected);
  ASSERT_EQ(caller().close(first), 0);
  EXPECT_EQ(caller().symbol(second, "fixture_value"), expected);
  EXPECT_EQ(caller().symbol(second, "fixture_value"), expected);
  ASSERT_EQ(caller().close(second), 0);
}

TEST_F(LibltdlThroughCache, ProgramHandleIsAskedEveryTime) {
  // A null filename opens the program itself; its look-ups are forwarded every time, hence a
  // difference of 2.
  void* program = caller().open(nullptr);
  ASSERT_NE(program, nullptr) << caller().error();
  const uint64_t before = forwarded();
  void* expected = caller().real_symbol(program, "main");
  EXPECT_EQ(caller().symbol(program, "main"), expected);
  EXPECT_EQ(caller().symbol(program, "main"), expected);
  EXPECT_EQ(forwarded() - before, 2u);
  caller().close(program);
}

// ---------------------------------------------------------------------------
// The driver manager itself, loaded locally as under KELDB, connecting twice
// to SQLite: the second connect resolves the driver from the cache and works.

struct DriverManager {
  void* library = nullptr;
  decltype(&SQLAllocHandle) alloc = nullptr;
  decltype(&SQLSetEnvAttr) set_env = nullptr;
  decltype(&SQLDriverConnect) connect = nullptr;
  decltype(&SQLExecDirect) execute = nullptr;
  decltype(&SQLFetch) fetch = nullptr;
  decltype(&SQLGetData) get_data = nullptr;
  decltype(&SQLDisconnect) disconnect = nullptr;
  decltype(&SQLFreeHandle) free_handle = nullptr;
};

// Casts dlsym's result to the member's exact pointer type; a missing name leaves null, caught by
// the assertion below.
template <class F>
void bind(void* library, F& target, const char* name) {
  target = reinterpret_cast<F>(dlsym(library, name));
}

// Connects, reads SELECT 6 * 7 and disconnects; returns the value read, or -1.
long connect_and_read(const DriverManager& dm, const std::string& connection_string) {
  SQLHANDLE env = nullptr, dbc = nullptr, stmt = nullptr;
  long value = -1;
  if (!SQL_SUCCEEDED(dm.alloc(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return -1;
  // ODBC requires the version attribute on the environment before a connection handle is allocated
  // from it.
  dm.set_env(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (SQL_SUCCEEDED(dm.alloc(SQL_HANDLE_DBC, env, &dbc))) {
    // Copied because SQLDriverConnect takes a non-const SQLCHAR pointer.
    std::string text = connection_string;
    if (SQL_SUCCEEDED(dm.connect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS, nullptr, 0, nullptr,
                                 SQL_DRIVER_NOPROMPT))) {
      if (SQL_SUCCEEDED(dm.alloc(SQL_HANDLE_STMT, dbc, &stmt))) {
        SQLCHAR query[] = "SELECT 6 * 7";
        // SQL_C_SLONG writes a 32-bit integer into cell; a successful read gives 42.
        SQLINTEGER cell = 0;
        if (SQL_SUCCEEDED(dm.execute(stmt, query, SQL_NTS)) && SQL_SUCCEEDED(dm.fetch(stmt)) &&
            SQL_SUCCEEDED(dm.get_data(stmt, 1, SQL_C_SLONG, &cell, sizeof cell, nullptr)))
          value = cell;
        dm.free_handle(SQL_HANDLE_STMT, stmt);
      }
      dm.disconnect(dbc);
    }
    dm.free_handle(SQL_HANDLE_DBC, dbc);
  }
  dm.free_handle(SQL_HANDLE_ENV, env);
  return value;
}

TEST(DriverManagerThroughCache, SecondConnectResolvesTheDriverFromTheCache) {
  DriverManager dm;
  // Loaded locally as under KELDB, so its libltdl calls go through this program's definitions.
  dm.library = dlopen("libodbc.so.2", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(dm.library, nullptr) << dlerror();
  bind(dm.library, dm.alloc, "SQLAllocHandle");
  bind(dm.library, dm.set_env, "SQLSetEnvAttr");
  bind(dm.library, dm.connect, "SQLDriverConnect");
  bind(dm.library, dm.execute, "SQLExecDirect");
  bind(dm.library, dm.fetch, "SQLFetch");
  bind(dm.library, dm.get_data, "SQLGetData");
  bind(dm.library, dm.disconnect, "SQLDisconnect");
  bind(dm.library, dm.free_handle, "SQLFreeHandle");
  ASSERT_TRUE(dm.alloc && dm.set_env && dm.connect && dm.execute && dm.fetch && dm.get_data && dm.disconnect &&
              dm.free_handle);
  char folder[] = "/tmp/module_symbols_XXXXXX";
  // After this point only EXPECT checks follow, so the folder is always removed at the end.
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string database = std::string(folder) + "/test.db";
  const std::string connection_string = "Driver=SQLite3;Database=" + database;

  // The first connect in this process asks libltdl for every entry point
  // (through this program's definitions); the second asks it nothing.
  const uint64_t start = halv::process_module_symbol_cache().forwarded();
  EXPECT_EQ(connect_and_read(dm, connection_string), 42);
  const uint64_t after_first = halv::process_module_symbol_cache().forwarded();
  // The first connect resolves many driver entry points; more than 50 forwarded look-ups shows
  // they passed through the cache.
  EXPECT_GT(after_first - start, 50u);
  EXPECT_EQ(connect_and_read(dm, connection_string), 42);
  // An unchanged count means the second connect asked libltdl nothing.
  EXPECT_EQ(halv::process_module_symbol_cache().forwarded(), after_first);

  unlink(database.c_str());
  rmdir(folder);
}

}  // namespace
