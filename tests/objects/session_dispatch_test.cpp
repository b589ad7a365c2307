// The Session object over recording callbacks.
#include "objects/session_dispatch.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "objects/counted_dispatch.h"
#include "objects/dispatch_toolkit.h"
#include "tests/objects/dispatch_test_support.h"

namespace ombrisa {
namespace {

using test::Args;
using test::call;
using test::kRead;

// The Session members as these tests dispatch them; Item is 0, the default member.
constexpr DISPID kItem = 0, kAbandon = 1, kSessionId = 2, kTimeout = 3, kCodePage = 4, kRenew = 5, kContents = 6;

// What the callbacks were asked to do, and a small session behind them.
struct Recorder {
  // Each write callback, and contents_get, appends a line here. Tests join the lines with ";" to
  // check both which callbacks ran and their order.
  std::vector<std::string> calls;
  std::map<std::string, std::string> texts;
  std::map<std::string, IUnknown*> objects;  // not owned: the test keeps them alive
  // Keys in order of first store. These give the collection its 1-based indexes and its key list.
  std::vector<std::string> order;
  // Starting values the getters report. The bounds test below accepts timeouts from 1 to 1440
  // only.
  unsigned timeout = 20, code_page = 1252;
  bool renew_ok = true;
  bool store_full = false;  // the writers answer that the store had no room

  // A key already present keeps its place, so rewriting a value does not move it to the end.
  void note(const std::string& key) {
    for (const auto& k : order)
      if (k == key) return;
    order.push_back(key);
  }

  // Every callable captures this, so the Recorder must outlive any SessionDispatch built from the
  // set. Passing false builds a disabled session.
  SessionObjectCallbacks callbacks(bool enabled = true) {
    SessionObjectCallbacks c;
    c.contents_get = [this](const std::string& k) {
      calls.push_back("get " + k);
      auto it = texts.find(k);
      return it == texts.end() ? std::string() : it->second;
    };
    // The write is logged before store_full is checked, so a refused write still shows in calls.
    // Returning false is what reports a full store.
    c.contents_set = [this](const std::string& k, const StoredValue& v) {
      calls.push_back("set " + k + "=" + v.text);
      if (store_full) return false;
      texts[k] = v.text;
      note(k);
      return true;
    };
    c.abandon = [this] { calls.push_back("abandon"); };
    // The id is written only on success, so a declined renew leaves the object's id as it was, and
    // SessionID still reads OLDID.
    c.renew = [this](std::string* id) {
      calls.push_back("renew");
      if (renew_ok) *id = "NEWID";
      return renew_ok;
    };
    c.session_id = "OLDID";
    c.timeout_get = [this] { return timeout; };
    c.timeout_set = [this](unsigned m) {
      calls.push_back("timeout " + std::to_string(m));
      timeout = m;
    };
    c.code_page_get = [this] { return code_page; };
    c.code_page_set = [this](unsigned cp) {
      calls.push_back("codepage " + std::to_string(cp));
      code_page = cp;
    };
    // Notification is logged apart from the set, so the tests can require "codepage" before
    // "notify".
    c.code_page_notify = [this](unsigned cp) { calls.push_back("notify " + std::to_string(cp)); };
    c.enabled = enabled;
    // An added reference goes out with the pointer, as the VARIANT out parameter expects the
    // caller to release it.
    c.value_get = [this](const std::string& k, VARIANT* out) {
      auto it = objects.find(k);
      if (it == objects.end()) return false;
      out->vt = VT_UNKNOWN;
      out->punkVal = it->second;
      it->second->AddRef();
      return true;
    };
    c.object_set = [this](const std::string& k, IUnknown* o) {
      calls.push_back("object " + k);
      if (store_full) return false;
      objects[k] = o;
      note(k);
      return true;
    };
    return c;
  }

  // The token is shared with the fixture. Once every owner resets it, the contents calls below
  // fail with E_UNEXPECTED.
  SessionContentsCallbacks contents(const std::shared_ptr<int>& token) {
    SessionContentsCallbacks c;
    c.token = token;
    c.keys = [this](std::vector<std::string>& out) {
      out = order;
      return 0;
    };
    c.remove = [this](const VARIANT& key) {
      std::string name;
      // resolve_contents_key maps a name or a 1-based index against order. A failure goes back as
      // its HRESULT cast to int.
      HRESULT hr = resolve_contents_key(&key, order, name);
      if (FAILED(hr)) return int(hr);
      calls.push_back("remove " + name);
      texts.erase(name);
      objects.erase(name);
      std::erase(order, name);
      return 0;
    };
    c.remove_all = [this] {
      calls.push_back("remove all");
      texts.clear();
      objects.clear();
      order.clear();
      return 0;
    };
    return c;
  }
};

// Members initialize in declaration order, so recorder and token exist before session is built
// from them.
class Session : public testing::Test {
protected:
  Session() : session(new SessionDispatch(recorder.callbacks())) {
    session->set_contents_callbacks(recorder.contents(token));
  }
  // Drops the reference the session was created with.
  ~Session() override { session->Release(); }

  HRESULT put(DISPID id, const _variant_t& value, WORD flags = DISPATCH_PROPERTYPUT) {
    Args args{value};
    return call(session, id, flags, args).hr;
  }

  Recorder recorder;
  std::shared_ptr<int> token = std::make_shared<int>(0);
  SessionDispatch* session;
};

// Timeout accepts 1 to 1440 and answers E_FAIL outside that range. CodePage accepts 65001 and 1252
// but gives E_INVALIDARG for -1, 0 and 437. A rejected value reaches no callback, and an accepted
// code page is set before it is notified.
TEST_F(Session, TimeoutAndCodePageBounds) {
  struct Row {
    const char* name;
    DISPID id;
    int64_t value;
    HRESULT hr;
    const char* recorded;  // "" when nothing may be called
  };
  const Row rows[] = {
      {"timeout 0", kTimeout, 0, E_FAIL, ""},
      {"timeout 1441", kTimeout, 1441, E_FAIL, ""},
      {"timeout -5", kTimeout, -5, E_FAIL, ""},
      {"timeout 1440", kTimeout, 1440, S_OK, "timeout 1440;"},
      {"timeout 1", kTimeout, 1, S_OK, "timeout 1;"},
      // A code page the server cannot write is error 5 and changes nothing.
      {"code page -1", kCodePage, -1, E_INVALIDARG, ""},
      {"code page 65001 sets then notifies", kCodePage, 65001, S_OK, "codepage 65001;notify 65001;"},
      {"code page 1252", kCodePage, 1252, S_OK, "codepage 1252;notify 1252;"},
      {"code page 0", kCodePage, 0, E_INVALIDARG, ""},
      {"code page 437", kCodePage, 437, E_INVALIDARG, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    recorder.calls.clear();
    EXPECT_EQ(put(row.id, _variant_t(static_cast<long long>(row.value))), row.hr);
    std::string recorded;
    for (const auto& c : recorder.calls) recorded += c + ";";
    EXPECT_EQ(recorded, row.recorded);
  }
  // After the failed text put, Timeout still reads 1, the last value accepted in the table, so a
  // failed write changes nothing.
  EXPECT_TRUE(FAILED(put(kTimeout, _variant_t(L"abc"))));
  auto timeout = call(session, kTimeout, kRead);
  EXPECT_EQ(timeout.value.vt, VT_I4);
  EXPECT_EQ(timeout.value.llVal, 1);
}

// The getter's 1252 is used when there is no lookup, or when the lookup returns false.
TEST_F(Session, CodePageReadPrefersTheLookup) {
  EXPECT_EQ(call(session, kCodePage, kRead).value.llVal, 1252);
  session->session_code_page_lookup = [](unsigned* cp) {
    *cp = 65001;
    return true;
  };
  EXPECT_EQ(call(session, kCodePage, kRead).value.llVal, 65001);
  session->session_code_page_lookup = [](unsigned*) { return false; };
  EXPECT_EQ(call(session, kCodePage, kRead).value.llVal, 1252);
}

// CodePage reads the lookup an object was given, else the one its callback set
// carries, else the session's code page; a kept object that takes a fresh
// one's bindings answers with the fresh one's lookups only.
TEST(SessionCodePageLookup, WhichLookupAnswers) {
  auto answering = [](unsigned value) {
    return std::function<bool(unsigned*)>([value](unsigned* cp) {
      *cp = value;
      return true;
    });
  };
  const std::function<bool(unsigned*)> declining = [](unsigned*) { return false; };
  struct Row {
    const char* name;
    std::function<bool(unsigned*)> in_set, on_object;
    bool through_rebind;  // the object read is a kept one rebound from the one built
    long long expected;
  };
  // The object's own lookup, when present, decides alone: declining falls to the session's 1252,
  // not to the set's 932. A rebound object drops its own 874 and 875 lookups, so the last row
  // reads 1252.
  const Row rows[] = {
      {"no lookup at all", {}, {}, false, 1252},
      {"the set's lookup", answering(932), {}, false, 932},
      {"the set's lookup declines", declining, {}, false, 1252},
      {"the object's lookup before the set's", answering(932), answering(65001), false, 65001},
      {"the object's lookup declines, the set's is not asked", answering(932), declining, false, 1252},
      {"kept object takes the set's lookup", answering(949), {}, true, 949},
      {"kept object takes the object's lookup", answering(949), answering(936), true, 936},
      {"kept object loses its earlier lookup", {}, {}, true, 1252},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Both recorders live only for this iteration, so both objects are released before the
    // iteration ends.
    Recorder earlier, recorder;
    SessionObjectCallbacks first = earlier.callbacks();
    first.code_page_lookup = answering(874);
    SessionDispatch* kept = new SessionDispatch(std::move(first));
    kept->session_code_page_lookup = answering(875);
    SessionObjectCallbacks callbacks = recorder.callbacks();
    callbacks.code_page_lookup = row.in_set;
    SessionDispatch* built = new SessionDispatch(std::move(callbacks));
    built->session_code_page_lookup = row.on_object;
    SessionDispatch* read = built;
    if (row.through_rebind) {
      kept->rebind_from(*built);
      read = kept;
    }
    auto result = call(read, kCodePage, kRead);
    EXPECT_EQ(result.hr, S_OK);
    EXPECT_EQ(result.value.llVal, row.expected);
    built->Release();
    kept->Release();
  }
}

// An object whose default value is "obj-text".
class TextObject final : public CountedDispatch<IDispatch> {
public:
  // query_self answers for the object's own interfaces.
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return query_self(riid, ppv); }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  // Only DISPID_VALUE is answered, so a Session reading the default value gets "obj-text". A null
  // result still succeeds.
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override {
    if (id != DISPID_VALUE) return DISP_E_MEMBERNOTFOUND;
    return result ? set_bstr(result, "obj-text") : S_OK;
  }
};

// Put by reference stores the object, and a plain put stores its default text. A method call with
// key and value stores an object as an object and anything else as text. Without a key the call is
// DISP_E_BADPARAMCOUNT, and a number put by reference is DISP_E_TYPEMISMATCH, with no callback in
// either case. Each successful write returns VT_EMPTY.
TEST_F(Session, ItemStoresTextOrObjectByFlags) {
  test::Owned<TextObject> object(new TextObject);
  _variant_t as_object(static_cast<IDispatch*>(object.get()));
  struct Row {
    const char* name;
    WORD flags;
    bool with_key;
    bool object_value;
    HRESULT hr;
    const char* recorded;
  };
  const Row rows[] = {
      {"put ref stores the object", DISPATCH_PROPERTYPUTREF, true, true, S_OK, "object k;"},
      {"put stores the object's text", DISPATCH_PROPERTYPUT, true, true, S_OK, "set k=obj-text;"},
      {"call with two arguments stores the object", kRead, true, true, S_OK, "object k;"},
      {"call with two arguments stores text", kRead, true, false, S_OK, "set k=5;"},
      {"put ref without key", DISPATCH_PROPERTYPUTREF, false, true, DISP_E_BADPARAMCOUNT, ""},
      {"put without key", DISPATCH_PROPERTYPUT, false, false, DISP_E_BADPARAMCOUNT, ""},
      {"put ref of a number", DISPATCH_PROPERTYPUTREF, true, false, DISP_E_TYPEMISMATCH, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    recorder.calls.clear();
    Args args;
    if (row.with_key) args.var(_variant_t(L"k"));
    args.var(row.object_value ? as_object : _variant_t(5LL));
    auto out = call(session, kItem, row.flags, args);
    EXPECT_EQ(out.hr, row.hr);
    std::string recorded;
    for (const auto& c : recorder.calls) recorded += c + ";";
    EXPECT_EQ(recorded, row.recorded);
    if (SUCCEEDED(out.hr)) {
      EXPECT_EQ(out.value.vt, VT_EMPTY);
    }
  }
  // The object reads back as the runtime hands it over; a missing key as "".
  Args key{_variant_t(L"k")};
  // The object is placed in the store directly, so the read goes through value_get alone.
  recorder.objects["k"] = object.get();
  auto read = call(session, kItem, kRead, key);
  EXPECT_EQ(read.value.vt, VT_UNKNOWN);
  Args missing{_variant_t(L"missing")};
  auto empty = call(session, kItem, kRead, missing);
  EXPECT_EQ(empty.hr, S_OK);
  EXPECT_EQ(empty.value.vt, VT_BSTR);
  EXPECT_EQ(empty.text(), "");
  // Cleared so the map holds no pointer to the object once the test releases it.
  recorder.objects.clear();
}

// A store with no room: every way of writing raises error 7 and stores nothing.
TEST_F(Session, FullStoreRaisesErrorSeven) {
  test::Owned<TextObject> object(new TextObject);
  _variant_t as_object(static_cast<IDispatch*>(object.get()));
  recorder.store_full = true;
  struct Row {
    const char* name;
    WORD flags;
    bool object_value;
  };
  const Row rows[] = {
      {"text", DISPATCH_PROPERTYPUT, false},
      {"object", DISPATCH_PROPERTYPUTREF, true},
      {"call with two arguments", kRead, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Args args;
    args.var(_variant_t(L"k"));
    args.var(row.object_value ? as_object : _variant_t(5LL));
    auto out = call(session, kItem, row.flags, args);
    // Each write raises an exception with wcode 7 and this description. The texts and objects maps
    // stay empty because both writers return false before storing.
    EXPECT_EQ(out.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(out.wcode, 7);
    EXPECT_EQ(out.description, "Session store is full");
  }
  EXPECT_TRUE(recorder.texts.empty());
  EXPECT_TRUE(recorder.objects.empty());
}

// The disabled object gets no contents callbacks, and still every member, and keys(), fails with
// the same exception before any callback runs.
TEST_F(Session, DisabledSessionFailsEveryMember) {
  SessionDispatch* disabled = new SessionDispatch(recorder.callbacks(false));
  for (DISPID id : {kItem, kAbandon, kSessionId, kTimeout, kCodePage, kRenew, kContents}) {
    SCOPED_TRACE(id);
    auto out = call(disabled, id, kRead);
    EXPECT_EQ(out.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(out.source, "Ombrisa");
    EXPECT_EQ(out.description, "Session state is disabled.");
    EXPECT_EQ(out.wcode, 0);
  }
  std::vector<std::string> keys;
  EXPECT_EQ(disabled->keys(keys), DISP_E_EXCEPTION);
  EXPECT_TRUE(recorder.calls.empty());
  disabled->Release();
}

// Abandon answers only as a method. A declined Renew is E_FAIL and keeps OLDID, a granted one
// switches SessionID to NEWID, and SessionID cannot be called as a method.
TEST_F(Session, AbandonRenewAndId) {
  EXPECT_EQ(call(session, kAbandon, DISPATCH_METHOD).hr, S_OK);
  EXPECT_EQ(call(session, kAbandon, DISPATCH_PROPERTYGET).hr, DISP_E_MEMBERNOTFOUND);
  recorder.renew_ok = false;
  EXPECT_EQ(call(session, kRenew, DISPATCH_METHOD).hr, E_FAIL);
  EXPECT_EQ(call(session, kSessionId, kRead).text(), "OLDID");
  recorder.renew_ok = true;
  EXPECT_EQ(call(session, kRenew, DISPATCH_METHOD).hr, S_OK);
  EXPECT_EQ(call(session, kSessionId, kRead).text(), "NEWID");
  EXPECT_EQ(call(session, kSessionId, DISPATCH_METHOD).hr, DISP_E_MEMBERNOTFOUND);
}

// Contents indexes are 1-based: with one key stored, 1 reads "1" and 2 is DISP_E_BADINDEX.
// Removing an unknown name still returns S_OK.
TEST_F(Session, ContentsIndexRemoveAndExpiry) {
  recorder.texts["a"] = "1";
  recorder.note("a");
  Args index1{_variant_t(1LL)}, index2{_variant_t(2LL)};
  EXPECT_EQ(call(session, kContents, kRead, index1).text(), "1");
  EXPECT_EQ(call(session, kContents, kRead, index2).hr, DISP_E_BADINDEX);
  _variant_t unknown(L"nope");
  EXPECT_EQ(session->remove(&unknown), S_OK);
  _variant_t first(1LL);
  EXPECT_EQ(session->remove(&first), S_OK);
  EXPECT_TRUE(recorder.order.empty());

  // A value stored through the collection keeps an object as an object.
  test::Owned<TextObject> object(new TextObject);
  Args put{_variant_t(L"o"), _variant_t(static_cast<IDispatch*>(object.get()))};
  EXPECT_EQ(call(session, kContents, DISPATCH_PROPERTYPUT, put).hr, S_OK);
  EXPECT_EQ(recorder.calls.back(), "object o");
  Args read{_variant_t(L"o")};
  auto got = call(session, kContents, kRead, read);
  // Item hands the same kind of object back as VT_UNKNOWN, but the collection returns VT_DISPATCH.
  EXPECT_EQ(got.value.vt, VT_DISPATCH);  // through the collection, as IDispatch
  recorder.objects.clear();

  auto collection = call(session, kContents, kRead);
  ASSERT_EQ(collection.value.vt, VT_DISPATCH);
  // After the token is dropped, a new Contents read, keys() and remove_all() all answer
  // E_UNEXPECTED, even though the collection was handed out earlier.
  token.reset();
  EXPECT_EQ(call(session, kContents, kRead).hr, E_UNEXPECTED);
  std::vector<std::string> keys;
  EXPECT_EQ(session->keys(keys), E_UNEXPECTED);
  EXPECT_EQ(session->remove_all(), E_UNEXPECTED);
}

// Once the run handle given to bind_run is released, even a SessionID read answers E_UNEXPECTED.
TEST_F(Session, BoundToItsRun) {
  auto run = std::make_shared<int>(0);
  session->bind_run(run);
  EXPECT_EQ(call(session, kSessionId, kRead).hr, S_OK);
  run.reset();
  EXPECT_EQ(call(session, kSessionId, kRead).hr, E_UNEXPECTED);
}

// The fresh object is released right after rebinding, yet the kept object keeps working through
// the fresh callbacks, contents and lookup. Its old recorder sees no calls, and resetting its old
// token no longer matters.
TEST_F(Session, RebindTakesTheFreshBindings) {
  Recorder other;
  SessionDispatch* fresh = new SessionDispatch(other.callbacks());
  auto fresh_token = std::make_shared<int>(0);
  fresh->set_contents_callbacks(other.contents(fresh_token));
  fresh->session_code_page_lookup = [](unsigned* cp) {
    *cp = 932;
    return true;
  };
  session->rebind_from(*fresh);
  fresh->Release();
  EXPECT_EQ(put(kTimeout, _variant_t(30LL)), S_OK);
  EXPECT_EQ(other.calls.back(), "timeout 30");
  EXPECT_TRUE(recorder.calls.empty());
  EXPECT_EQ(call(session, kCodePage, kRead).value.llVal, 932);
  token.reset();  // the old run's handle no longer matters
  other.texts["x"] = "y";
  other.note("x");
  Args index1{_variant_t(1LL)};
  EXPECT_EQ(call(session, kContents, kRead, index1).text(), "y");
}

// The kept object and the fresh one it took its bindings from share the
// callables, but what each changes afterwards stays its own.
TEST_F(Session, RebindLeavesTheIdAndNoticeOfEachObjectItsOwn) {
  Recorder other;
  SessionDispatch* fresh = new SessionDispatch(other.callbacks());
  // Renewing through the kept object changes only its own id, so the fresh object still reads
  // OLDID.
  session->rebind_from(*fresh);
  std::vector<std::string> kept_notices;
  // Replacing the notify callback on the kept object leaves the fresh one's in place. Both objects
  // still share code_page_set, so "codepage 65001" shows in other.calls while the notice goes only
  // to kept_notices.
  session->set_code_page_notify([&](unsigned cp) { kept_notices.push_back(std::to_string(cp)); });
  EXPECT_EQ(call(session, kRenew, DISPATCH_METHOD).hr, S_OK);
  EXPECT_EQ(session->session_id(), "NEWID");
  EXPECT_EQ(fresh->session_id(), "OLDID");
  EXPECT_EQ(call(fresh, kSessionId, kRead).text(), "OLDID");

  ASSERT_EQ(put(kCodePage, _variant_t(65001LL)), S_OK);
  EXPECT_EQ(kept_notices, std::vector<std::string>{"65001"});
  EXPECT_EQ(other.calls, (std::vector<std::string>{"renew", "codepage 65001"}));
  Args page{_variant_t(932LL)};
  // The fresh object's own write notifies through other, and kept_notices gains nothing.
  ASSERT_EQ(call(fresh, kCodePage, DISPATCH_PROPERTYPUT, page).hr, S_OK);
  EXPECT_EQ(kept_notices, std::vector<std::string>{"65001"});
  EXPECT_EQ(other.calls.back(), "notify 932");  // the fresh object's own notice

  // Rebinding again takes the fresh object's id back.
  session->rebind_from(*fresh);
  // A second rebind copies the fresh object's id, OLDID, back over the kept object's NEWID.
  EXPECT_EQ(session->session_id(), "OLDID");
  fresh->Release();
  EXPECT_EQ(call(session, kSessionId, kRead).text(), "OLDID");
}

}  // namespace
}  // namespace ombrisa
