// A dictionary kept in Application: one object every page reads, used from
// many threads at once, let go when Application lets it go, and charged to
// no run once it is kept there.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kel/run_memory.h"
#include "objects/application_dispatch.h"
#include "tests/dictstream/components.h"
#include "tests/objects/dispatch_test_support.h"

namespace ombrisa {
namespace {

using test::Args;
using test::call;
using test::kRead;

// DISPIDs of Application's default Item and of Contents as these tests call them; kSet is the Set
// form of a put that keeping an object needs.
constexpr DISPID kAppItem = 0, kAppContents = 4;
constexpr WORD kSet = DISPATCH_PROPERTYPUTREF;

ComRef<IDispatch> new_component(const CLSID& clsid) {
  return ComRef<IDispatch>::adopt(create_component<IDispatch>(clsid, IID_IDispatch));
}

// A member called by name, as a page calls it.
test::Outcome member(IDispatch* object, const wchar_t* name, WORD flags, Args& args) {
  // A name the object does not know stops here with the HRESULT from GetIDsOfNames and an
  // otherwise empty outcome, and no call is made.
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  DISPID id = 0;
  if (HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, 0, &id); FAILED(hr)) {
    test::Outcome failed;
    failed.hr = hr;
    return failed;
  }
  return call(object, id, flags, args);
}

// The form with no arguments, used to read properties such as Count.
test::Outcome member(IDispatch* object, const wchar_t* name, WORD flags = kRead) {
  Args none;
  return member(object, name, flags, none);
}

// The references held on an object.
ULONG references(IUnknown* object) {
  // Release returns the count after it, which equals the count before the AddRef, so the pair
  // reads the references without changing them.
  object->AddRef();
  return object->Release();
}

// The IUnknown pointer from QueryInterface tells whether two interfaces belong to one object; only
// its address is needed, so the reference is dropped at once.
IUnknown* identity(IUnknown* object) {
  IUnknown* unknown = nullptr;
  object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown));
  if (unknown) unknown->Release();
  return unknown;
}

class ApplicationDictionary : public testing::Test {
public:
  // Every page this fixture makes shares this one state, so what one page keeps the next one
  // reads.
  ApplicationDictionary() : state(std::make_shared<ApplicationState>()) {}

  // Each page has an Application object of its own over the one state.
  ComRef<IDispatch> page() { return ComRef<IDispatch>::adopt(new ApplicationDispatch(state, nullptr)); }

  // Set Application(key) = object
  test::Outcome keep(IDispatch* app, const wchar_t* key, IDispatch* object) {
    // Calls Item with kSet, the path Set Application(key) = object takes; a null object goes
    // through the same call.
    Args args;
    args.add(_variant_t(key));
    args.var(_variant_t(object));
    return call(app, kAppItem, kSet, args);
  }
  // Application(key) (or Application.Contents(key)), as an object.
  ComRef<IDispatch> kept(IDispatch* app, const _variant_t& key, DISPID id = kAppItem) {
    Args args{key};
    test::Outcome out = call(app, id, kRead, args);
    // A text value, an error or a null object all give an empty ComRef, which the callers check
    // before use.
    if (out.value.vt != VT_DISPATCH || !out.value.pdispVal) return {};
    return ComRef<IDispatch>(out.value.pdispVal);
  }
  static test::Outcome put(IDispatch* dictionary, const _variant_t& key, const _variant_t& value, WORD flags = 0) {
    Args args{key, value};
    // A zero flags argument means a plain property put; kSet is passed to store an object.
    return member(dictionary, L"Item", flags ? flags : WORD(DISPATCH_PROPERTYPUT), args);
  }
  static test::Outcome get(IDispatch* dictionary, const _variant_t& key) {
    Args args{key};
    return member(dictionary, L"Item", kRead, args);
  }
  // Reads lVal as returned, with no check of the variant type.
  static LONG count(IDispatch* dictionary) { return member(dictionary, L"Count").value.lVal; }

  std::shared_ptr<ApplicationState> state;
};

TEST_F(ApplicationDictionary, EveryPageReadsTheOneKeptDictionary) {
  ComRef<IDispatch> first = page(), second = page();
  ComRef<IDispatch> d = new_component(CLSID_DictionaryObject);
  ASSERT_TRUE(d);
  ASSERT_EQ(keep(first.get(), L"Cart", d.get()).hr, S_OK);
  // Application("cart")("x") = 1 on one page ...
  ASSERT_EQ(put(kept(first.get(), _variant_t(L"cart")).get(), _variant_t(L"x"), _variant_t(1L)).hr, S_OK);
  // ... and the next page reads it, by name in any case and through Contents.
  ComRef<IDispatch> later = kept(second.get(), _variant_t(L"CART"));
  ASSERT_TRUE(later);
  // Equal identities show the second page reads the very dictionary kept, not a copy of it.
  EXPECT_EQ(identity(later.get()), identity(d.get()));
  EXPECT_EQ(get(later.get(), _variant_t(L"x")).value.lVal, 1);
  EXPECT_EQ(count(later.get()), 1);
  // Contents takes a name or a 1-based position; the dictionary was the first key stored, so
  // position 1 finds it.
  ComRef<IDispatch> by_name = kept(second.get(), _variant_t(L"cart"), kAppContents);
  ComRef<IDispatch> by_index = kept(second.get(), _variant_t(1L), kAppContents);
  ASSERT_TRUE(by_name && by_index);
  EXPECT_EQ(identity(by_name.get()), identity(d.get()));
  EXPECT_EQ(identity(by_index.get()), identity(d.get()));
  // For Each over Contents names it as first spelled, among the values.
  Args value{_variant_t(L"after"), _variant_t(L"v")};
  ASSERT_EQ(call(second.get(), kAppItem, DISPATCH_PROPERTYPUT, value).hr, S_OK);
  std::vector<std::string> keys;
  // keys returns names in first-store order with the first store's spelling, so "Cart" keeps its
  // capital though later reads used "cart" and "CART".
  ASSERT_EQ(static_cast<ApplicationDispatch*>(second.get())->keys(keys), S_OK);
  EXPECT_EQ(keys, (std::vector<std::string>{"Cart", "after"}));
  // The C API reads texts: the object has none.
  std::string text;
  // get_value serves the C API, which reads text, so a key that holds an object reports NoValue.
  EXPECT_EQ(state->get_value("cart", text), StoreResult::NoValue);
}

TEST_F(ApplicationDictionary, ObjectsNotSafeToShareAreRefused) {
  ComRef<IDispatch> app = page();
  Args old{_variant_t(L"k"), _variant_t(L"old")};
  ASSERT_EQ(call(app.get(), kAppItem, DISPATCH_PROPERTYPUT, old).hr, S_OK);
  ComRef<IDispatch> stream = new_component(CLSID_StreamObject);
  ComRef<IDispatch> holding = new_component(CLSID_DictionaryObject);
  ASSERT_EQ(put(holding.get(), _variant_t(L"s"), _variant_t(stream.get()), kSet).hr, S_OK);
  ComRef<IDispatch> nested = new_component(CLSID_DictionaryObject);
  // Two elements with a lower bound of 0; only element 1 holds the stream, so the check has to
  // look inside the array to refuse it.
  SAFEARRAYBOUND bound = {2, 0};
  _variant_t array;
  array.vt = VT_ARRAY | VT_VARIANT;
  array.parray = SafeArrayCreate(VT_VARIANT, 1, &bound);
  VARIANT* elements = nullptr;
  ASSERT_EQ(SafeArrayAccessData(array.parray, reinterpret_cast<void**>(&elements)), S_OK);
  _variant_t element(stream.get());
  // VariantCopy adds a reference, so the array holds the stream apart from the test's own
  // reference.
  VariantCopy(&elements[1], &element);
  SafeArrayUnaccessData(array.parray);
  ASSERT_EQ(put(nested.get(), _variant_t(L"a"), array).hr, S_OK);
  const struct {
    const char* name;
    IDispatch* object;
    const char* description;
  } rows[] = {
      {"another kind of object", stream.get(), "Application keeps no object but a Scripting.Dictionary"},
      {"a dictionary holding an object", holding.get(), "A dictionary kept in Application holds no object"},
      {"a dictionary holding an array of objects", nested.get(), "A dictionary kept in Application holds no object"},
  };
  // Each refusal is a script error 450 whose description says why, and the earlier text under "k"
  // must still read back, so a refused keep changes nothing.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    test::Outcome out = keep(app.get(), L"k", row.object);
    EXPECT_EQ(out.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(out.wcode, 450);
    EXPECT_EQ(out.description, row.description);
    Args read{_variant_t(L"k")};
    EXPECT_EQ(call(app.get(), kAppItem, kRead, read).text(), "old");
  }
  // Once kept, the dictionary takes no object, as key or value, by any member.
  ComRef<IDispatch> d = new_component(CLSID_DictionaryObject);
  ASSERT_EQ(keep(app.get(), L"d", d.get()).hr, S_OK);
  // Once d is kept, every object written by Item with Set, as Add's key, as a lookup key or inside
  // an array must fail with this one HRESULT.
  constexpr HRESULT kNotShareable = static_cast<HRESULT>(0x800A01C2u);
  EXPECT_EQ(put(d.get(), _variant_t(L"s"), _variant_t(stream.get()), kSet).hr, kNotShareable);
  Args add_key{_variant_t(stream.get()), _variant_t(1L)};
  EXPECT_EQ(member(d.get(), L"Add", DISPATCH_METHOD, add_key).hr, kNotShareable);
  EXPECT_EQ(get(d.get(), _variant_t(stream.get())).hr, kNotShareable);
  EXPECT_EQ(put(d.get(), _variant_t(L"a"), array).hr, kNotShareable);
  // None of the refused writes added an entry, while a plain Long is still accepted.
  EXPECT_EQ(count(d.get()), 0);
  EXPECT_EQ(put(d.get(), _variant_t(L"n"), _variant_t(2L)).hr, S_OK);
  EXPECT_EQ(count(d.get()), 1);
}

TEST_F(ApplicationDictionary, RemovalAndEndLetItGo) {
  const struct {
    const char* name;
    bool key_stays;
    // let_go drops the kept dictionary one way; key_stays says whether the name stays in
    // Application, as it does when another value is stored over it.
    void (*let_go)(ApplicationDictionary&, IDispatch* app);
  } rows[] = {
      {"Contents.Remove", false,
       [](ApplicationDictionary&, IDispatch* app) {
         _variant_t key(L"D");
         EXPECT_EQ(static_cast<ApplicationDispatch*>(app)->remove(&key), S_OK);
       }},
      {"Contents.RemoveAll", false,
       [](ApplicationDictionary&, IDispatch* app) {
         EXPECT_EQ(static_cast<ApplicationDispatch*>(app)->remove_all(), S_OK);
       }},
      {"Application ends", false, [](ApplicationDictionary& t, IDispatch*) { t.state->clear(); }},
      {"a value stored over it", true,
       [](ApplicationDictionary&, IDispatch* app) {
         Args args{_variant_t(L"d"), _variant_t(L"text")};
         EXPECT_EQ(call(app, kAppItem, DISPATCH_PROPERTYPUT, args).hr, S_OK);
       }},
      {"Nothing kept over it", false,
       [](ApplicationDictionary& t, IDispatch* app) { EXPECT_EQ(t.keep(app, L"d", nullptr).hr, S_OK); }},
      {"another dictionary kept over it", true,
       [](ApplicationDictionary& t, IDispatch* app) {
         ComRef<IDispatch> other = new_component(CLSID_DictionaryObject);
         EXPECT_EQ(t.keep(app, L"d", other.get()).hr, S_OK);
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ComRef<IDispatch> app = page();
    ComRef<IDispatch> d = new_component(CLSID_DictionaryObject);
    ASSERT_EQ(keep(app.get(), L"d", d.get()).hr, S_OK);
    ASSERT_EQ(put(d.get(), _variant_t(L"x"), _variant_t(L"entry")).hr, S_OK);
    // held is read after the keep, so Application's reference is part of it; every way of letting
    // go must release exactly that one.
    const ULONG held = references(d.get());
    row.let_go(*this, app.get());
    EXPECT_EQ(references(d.get()), held - 1);
    std::vector<std::string> keys;
    ASSERT_EQ(static_cast<ApplicationDispatch*>(app.get())->keys(keys), S_OK);
    EXPECT_EQ(keys.size(), row.key_stays ? 1u : 0u);
    // Clearing between rows keeps one row's keys from showing up in the next row's keys check.
    state->clear();
  }
}

// Entries of a kept dictionary are made and freed by many runs: none of them
// may be charged for another's, nor given back what another paid.
TEST_F(ApplicationDictionary, EntriesCountAgainstNoRun) {
  // Three threads each open their own run and compare RunMemoryLive before and after their work,
  // so any charge for shared entries would show as a difference.
  ComRef<IDispatch> d = new_component(CLSID_DictionaryObject);
  ComRef<IDispatch> app = page();
  ASSERT_EQ(keep(app.get(), L"d", d.get()).hr, S_OK);
  const std::wstring big(4000, L'x');
  uint64_t adding_run = 0, removing_run = 0, growing_run = 0;
  std::thread([&] {
    kel::RunMemoryScope run(1 << 20);
    ComRef<IDispatch> shared = kept(page().get(), _variant_t(L"d"));
    ASSERT_TRUE(shared);
    _variant_t value(big.c_str());
    const uint64_t before = RunMemoryLive();
    // Fifty values of 4000 wide characters would add far more than zero if charged; since d is
    // kept, adding_run must be 0.
    for (long i = 0; i < 50; ++i) EXPECT_EQ(put(shared.get(), _variant_t(i), value).hr, S_OK);
    adding_run = RunMemoryLive() - before;
  }).join();
  EXPECT_EQ(adding_run, 0u);
  std::thread([&] {
    kel::RunMemoryScope run(1 << 20);
    // This run's own 20000-character text, 40000 bytes at two per character, is made before the
    // count is read, so before must be above 40000.
    _variant_t own(std::wstring(20000, L'y').c_str());
    ComRef<IDispatch> app_of_run = page();  // made before the count is read
    const uint64_t before = RunMemoryLive();
    ASSERT_GT(before, 40000u);
    ComRef<IDispatch> shared = kept(app_of_run.get(), _variant_t(L"d"));
    ASSERT_TRUE(shared);
    for (long i = 0; i < 40; ++i) {
      Args key{_variant_t(i)};
      EXPECT_EQ(member(shared.get(), L"Remove", DISPATCH_METHOD, key).hr, S_OK);
    }
    // Removing 40 of the first run's 50 entries must not lower this run's count, so it gives back
    // nothing another run paid.
    removing_run = RunMemoryLive();
    EXPECT_EQ(removing_run, before);  // still charged for its own text
  }).join();
  std::thread([&] {
    kel::RunMemoryScope run(1 << 20);
    ComRef<IDispatch> shared = kept(page().get(), _variant_t(L"d"));
    ASSERT_TRUE(shared);
    const uint64_t before = RunMemoryLive();
    // Enough new keys to make the table grow past the entries others made.
    for (long i = 1000; i < 1100; ++i) put(shared.get(), _variant_t(i), _variant_t(i));
    growing_run = RunMemoryLive() - before;
  }).join();
  EXPECT_EQ(growing_run, 0u);
  // 50 added, 40 removed and 100 more added leave 110 entries.
  EXPECT_EQ(count(d.get()), 110);
  // Application ends with no run on the thread.
  state->clear();
  d.reset();
}

// Pages on several threads use one kept dictionary through their own
// Application objects while another page keeps and removes a second one.
TEST_F(ApplicationDictionary, ThreadsShareOneKeptDictionary) {
  {
    // The block releases this page and the test's reference, so only Application holds d while the
    // threads run.
    ComRef<IDispatch> app = page();
    ComRef<IDispatch> d = new_component(CLSID_DictionaryObject);
    ASSERT_EQ(keep(app.get(), L"d", d.get()).hr, S_OK);
  }
  constexpr int kThreads = 4, kKeys = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread writes keys of its own, "t" plus its number and the index, so no two threads
    // write one key and the final count is 4 times 300, or 1200.
    threads.emplace_back([this, t] {
      kel::RunMemoryScope run(1 << 20);
      ComRef<IDispatch> app = page();
      for (long i = 0; i < kKeys; ++i) {
        // d is fetched from Application again on each pass, as a new page would fetch it.
        ComRef<IDispatch> d = kept(app.get(), _variant_t(L"d"));
        ASSERT_TRUE(d);
        const std::wstring key = L"t" + std::to_wstring(t) + L"-" + std::to_wstring(i);
        put(d.get(), _variant_t(key.c_str()), _variant_t(i));
        EXPECT_EQ(get(d.get(), _variant_t(key.c_str())).value.lVal, i);
        // Thread 0 also keeps, fills and removes "other" on each pass, changing Application's
        // table while the other threads read d from it.
        if (t == 0) {
          ComRef<IDispatch> other = new_component(CLSID_DictionaryObject);
          keep(app.get(), L"other", other.get());
          put(other.get(), _variant_t(L"k"), _variant_t(L"v"));
          _variant_t name(L"other");
          static_cast<ApplicationDispatch*>(app.get())->remove(&name);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  ComRef<IDispatch> app = page();
  EXPECT_EQ(count(kept(app.get(), _variant_t(L"d")).get()), kThreads * kKeys);
  state->clear();
}

}  // namespace
}  // namespace ombrisa
