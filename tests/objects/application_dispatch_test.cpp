// The Application object over a real ApplicationState.
#include "objects/application_dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "objects/feature_builders.h"
#include "tests/objects/dispatch_test_support.h"

namespace ombrisa {
namespace {

using test::Args;
using test::call;
using test::kRead;

// DISPIDs as this test calls them: default Item, Lock, Unlock, Use and Contents.
constexpr DISPID kItem = 0, kLock = 1, kUnlock = 2, kUse = 3, kContents = 4;

class Application : public testing::Test {
protected:
  // The Use callback counts its calls, records the feature passed, and hands back use_error and
  // use_result, so a test sets what Use receives from the installer.
  Application()
      : state(std::make_shared<ApplicationState>()),
        app(new ApplicationDispatch(state, [this](IDispatch* feature, std::string& error) {
          ++uses;
          last_feature = feature;
          error = use_error;
          return use_result;
        })) {}
  // app is made with new and released once here, when the fixture ends.
  ~Application() override { app->Release(); }

  test::Outcome store(const wchar_t* key, const _variant_t& value, WORD flags = DISPATCH_PROPERTYPUT) {
    Args args{_variant_t(key), value};
    return call(app, kItem, flags, args);
  }
  test::Outcome read(const _variant_t& key, DISPID id = kItem) {
    Args args{key};
    return call(app, id, kRead, args);
  }

  std::shared_ptr<ApplicationState> state;
  ApplicationDispatch* app;
  int uses = 0;
  IDispatch* last_feature = nullptr;
  int use_result = 0;
  std::string use_error;
};

TEST_F(Application, ValuesKeepTheirType) {
  _variant_t yes;
  yes.vt = VT_BOOL;
  yes.boolVal = VARIANT_TRUE;
  const struct {
    const char* name;
    _variant_t value;
    const char* text;  // what the C API reads
  } rows[] = {{"number", _variant_t(5LL), "5"},
              {"double", _variant_t(19.99), "19.99"},
              {"boolean", yes, "True"},
              {"empty", _variant_t(), ""},
              {"text", _variant_t(L"5"), "5"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(store(L"n", row.value).hr, S_OK);
    auto n = read(_variant_t(L"n"));
    ASSERT_EQ(n.value.vt, row.value.vt);
    // Text is compared by content, since the BSTR pointer need not match; every other value must
    // come back identical in every byte of the VARIANT.
    if (row.value.vt == VT_BSTR)
      EXPECT_EQ(n.text(), row.text);
    else
      EXPECT_EQ(std::memcmp(&n.value, &row.value, sizeof(VARIANT)), 0);  // every bit
    auto by_contents = read(_variant_t(L"n"), kContents);
    EXPECT_EQ(by_contents.value.vt, row.value.vt);
    std::string text;
    // The C API reads every value as text: 5 as "5", true as "True" and empty as "".
    EXPECT_EQ(state->get_value("n", text), StoreResult::Done);
    EXPECT_EQ(text, row.text);
  }
  EXPECT_EQ(read(_variant_t(L"N")).value.vt, read(_variant_t(L"n")).value.vt);  // names in any case
  EXPECT_EQ(read(_variant_t(L"missing")).value.vt, VT_EMPTY);
  Args one{_variant_t(L"x")};
  // A put needs a key and a value and a read needs a key; with fewer arguments each gives
  // DISP_E_BADPARAMCOUNT.
  EXPECT_EQ(call(app, kItem, DISPATCH_PROPERTYPUT, one).hr, DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(call(app, kItem, kRead).hr, DISP_E_BADPARAMCOUNT);
}

TEST_F(Application, ContentsKeepsFirstStoreOrder) {
  store(L"first", _variant_t(L"1"));
  store(L"second", _variant_t(L"2"));
  store(L"first", _variant_t(L"one"));  // keeps its place
  EXPECT_EQ(read(_variant_t(1LL), kContents).text(), "one");
  EXPECT_EQ(read(_variant_t(2LL), kContents).text(), "2");
  // Positions start at 1; past the last key the read is DISP_E_BADINDEX.
  EXPECT_EQ(read(_variant_t(3LL), kContents).hr, DISP_E_BADINDEX);
  _variant_t first(1LL);
  // remove takes a position as well as a name; removing 1 moves "second" to position 1.
  EXPECT_EQ(app->remove(&first), S_OK);
  EXPECT_EQ(read(_variant_t(1LL), kContents).text(), "2");
  _variant_t absent(L"absent");
  // Removing a name that is not there succeeds and changes nothing.
  EXPECT_EQ(app->remove(&absent), S_OK);
  EXPECT_EQ(app->remove_all(), S_OK);
  // keys empties the vector before filling it, so the stale entry is gone.
  std::vector<std::string> keys{"stale"};
  EXPECT_EQ(app->keys(keys), S_OK);
  EXPECT_TRUE(keys.empty());
}

// Past the variables' byte budget a write is error 7 and the old value
// stays, by Application(name) and by Contents(name) alike.
TEST_F(Application, WritesPastTheBudgetFailWithError7) {
  state->set_byte_budget(12);
  EXPECT_EQ(store(L"log", _variant_t(L"line 1\n")).hr, S_OK);  // 3 + 7
  test::Outcome full = store(L"log", _variant_t(L"line 1\nline 2\n"));
  EXPECT_EQ(full.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(full.wcode, 7);
  EXPECT_EQ(full.scode, E_OUTOFMEMORY);
  EXPECT_EQ(full.description, "Application store is full");
  EXPECT_EQ(read(_variant_t(L"log")).text(), "line 1\n");
  // log still holds 10 bytes, so "n" at 1 + 16 = 17 would go past 12.
  EXPECT_EQ(store(L"n", _variant_t(5LL)).wcode, 7);  // 1 + 16: any other value counts 16

  _variant_t key(L"log"), longer(L"line 1\nline 2\n"), shorter(L"1");
  // Called directly, item reports the same refusal as E_OUTOFMEMORY and still leaves the old
  // value.
  EXPECT_EQ(app->item(&key, &longer, DISPATCH_PROPERTYPUT, nullptr), E_OUTOFMEMORY);
  EXPECT_EQ(read(_variant_t(L"log")).text(), "line 1\n");
  EXPECT_EQ(app->item(&key, &shorter, DISPATCH_PROPERTYPUT, nullptr), S_OK);
  // log now costs 3 + 1 = 4 and "ab" 2 + 6 = 8, filling the 12 bytes exactly.
  EXPECT_EQ(store(L"ab", _variant_t(L"123456")).hr, S_OK);  // the room the shorter value left: 4 + 8
  EXPECT_EQ(app->remove(&key), S_OK);
  // remove gave back log's 4 bytes, so "n" with "x" at 2 fits next to the 8 still used.
  EXPECT_EQ(store(L"n", _variant_t(L"x")).hr, S_OK);
  EXPECT_EQ(app->remove_all(), S_OK);
  // remove_all frees everything, so log's 10 bytes fit again.
  EXPECT_EQ(store(L"log", _variant_t(L"line 1\n")).hr, S_OK);
}

TEST_F(Application, LockRules) {
  EXPECT_EQ(call(app, kUnlock, DISPATCH_METHOD).hr, S_OK);  // without Lock: nothing
  EXPECT_EQ(call(app, kLock, DISPATCH_METHOD).hr, S_OK);
  EXPECT_EQ(call(app, kLock, DISPATCH_METHOD).hr, S_OK);  // the owner again: at once
  EXPECT_TRUE(state->held_by_current_thread());
  // Another thread's Unlock leaves the lock in place.
  std::thread([&] { state->unlock(); }).join();
  EXPECT_TRUE(state->held_by_current_thread());
  // One Unlock frees the lock though Lock ran twice, so locks by the owner are not counted.
  EXPECT_EQ(call(app, kUnlock, DISPATCH_METHOD).hr, S_OK);
  EXPECT_FALSE(state->held_by_current_thread());
  // Lock is only a method; any other call form is not found.
  EXPECT_EQ(call(app, kLock, DISPATCH_PROPERTYPUT).hr, DISP_E_MEMBERNOTFOUND);
}

TEST_F(Application, LockHoldsBackOtherThreadsNotTheOwner) {
  ASSERT_EQ(call(app, kLock, DISPATCH_METHOD).hr, S_OK);
  EXPECT_EQ(store(L"k", _variant_t(L"owner")).hr, S_OK);  // the owner goes through at once
  std::atomic<bool> read_done{false};
  // A C API read on another thread has to wait for Unlock; the 100 ms timeout shows it is held
  // back.
  auto reader = std::async(std::launch::async, [&] {
    std::string value;
    state->get_value("k", value);
    read_done = true;
    return value;
  });
  EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  EXPECT_FALSE(read_done);
  // The owner's write during the lock is what the waiting reader gets once Unlock lets it through.
  EXPECT_EQ(store(L"k", _variant_t(L"after")).hr, S_OK);
  EXPECT_EQ(call(app, kUnlock, DISPATCH_METHOD).hr, S_OK);
  ASSERT_EQ(reader.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(reader.get(), "after");
}

TEST_F(Application, Use) {
  // A number is not a feature.
  Args number{_variant_t(5LL)};
  EXPECT_EQ(call(app, kUse, DISPATCH_METHOD, number).hr, DISP_E_TYPEMISMATCH);
  EXPECT_EQ(uses, 0);

  RouterDispatch* router = new RouterDispatch;
  // false makes _variant_t take the pointer without AddRef, so the variant owns the reference new
  // gave the router.
  _variant_t feature(static_cast<IDispatch*>(static_cast<IOmbrisaRouterBuilder*>(router)), false);
  Args ok;
  ok.var(feature);
  EXPECT_EQ(call(app, kUse, DISPATCH_METHOD, ok).hr, S_OK);
  EXPECT_EQ(last_feature, static_cast<IDispatch*>(static_cast<IOmbrisaRouterBuilder*>(router)));

  struct Row {
    const char* name;
    const char* error;
    const char* description;
  };
  // An installer message becomes the description, an empty one falls back to a fixed text, and
  // each failure carries wcode 0 and Ombrisa.Application as source.
  const Row rows[] = {{"installer message", "route pattern cannot be empty", "route pattern cannot be empty"},
                      {"no message", "", "Application.Use failed"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    use_result = -1;
    use_error = row.error;
    Args args{feature};
    auto out = call(app, kUse, DISPATCH_METHOD, args);
    EXPECT_EQ(out.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(out.source, "Ombrisa.Application");
    EXPECT_EQ(out.description, row.description);
    EXPECT_EQ(out.wcode, 0);
  }
  EXPECT_EQ(call(app, kUse, DISPATCH_METHOD).hr, DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(call(app, kUse, DISPATCH_PROPERTYGET).hr, DISP_E_MEMBERNOTFOUND);

  // Without a callback, Use answers E_NOTIMPL.
  ApplicationDispatch* unbound = new ApplicationDispatch(state, nullptr);
  Args args{feature};
  EXPECT_EQ(call(unbound, kUse, DISPATCH_METHOD, args).hr, E_NOTIMPL);
  unbound->Release();
}

}  // namespace
}  // namespace ombrisa
