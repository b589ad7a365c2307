#include "runtime/session_callbacks.h"

#include <gtest/gtest.h>

#include "runtime/pipeline_sessions.h"
#include "runtime/session_store.h"
#include "runtime_doubles.h"
#include "runtime_fixture.h"

namespace ombrisa {
namespace {

// A run's reference to its Session or Application object is given back to
// the factory exactly once, whichever way it ends: moved on, overwritten,
// reset or dropped.
TEST(IntrinsicRefs, EachReferenceIsGivenBackOnce) {
  struct Row {
    const char* name;
    void (*use)(IntrinsicRef& a, IntrinsicRef& b);
    bool a_back, b_back;  // given back by the end of `use`
  };
  const Row rows[] = {
      {"kept", [](IntrinsicRef&, IntrinsicRef&) {}, false, false},
      {"reset", [](IntrinsicRef& a, IntrinsicRef&) { a.reset(); }, true, false},
      {"reset twice",
       [](IntrinsicRef& a, IntrinsicRef&) {
         a.reset();
         a.reset();
       },
       true, false},
      {"moved into a new one", [](IntrinsicRef& a, IntrinsicRef&) { IntrinsicRef moved(std::move(a)); }, true,
       false},
      {"moved over another", [](IntrinsicRef& a, IntrinsicRef& b) { b = std::move(a); }, false, true},
      {"emptied by an empty one", [](IntrinsicRef& a, IntrinsicRef&) { a = IntrinsicRef(); }, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeIntrinsics factory;
    CompositeDispatch* first = factory.create_session({});
    CompositeDispatch* second = factory.create_session({});
    FakeSession& a_object = *factory.sessions[0];
    FakeSession& b_object = *factory.sessions[1];
    {
      IntrinsicRef a(&factory, first);
      IntrinsicRef b(&factory, second);
      row.use(a, b);
      EXPECT_EQ(a_object.released, row.a_back);
      EXPECT_EQ(b_object.released, row.b_back);
      if (row.a_back) a_object.released = false;  // a second give-back would set it again
      if (row.b_back) b_object.released = false;
    }
    EXPECT_EQ(a_object.released, !row.a_back);
    EXPECT_EQ(b_object.released, !row.b_back);
  }
}

class PageCallbacks : public RuntimeFixture {
protected:
  void SetUp() override {
    set_default_intrinsic_factory(&factory);
    RuntimeFixture::SetUp();
    if (HasFatalFailure()) return;
    state = std::make_shared<SessionPipelineState>();
    ASSERT_TRUE(new_session_id(state->session_id));
    rt->set_session_value(state->session_id.c_str(), "seed", "1", 20, 0);
  }
  void TearDown() override {
    RuntimeFixture::TearDown();
    set_default_intrinsic_factory(nullptr);
  }
  FakeSession& session() { return *factory.sessions.back(); }

  FakeIntrinsics factory;
  CountedUnknown obj;  // outlives the runtime, which still holds it at the end
  std::shared_ptr<SessionPipelineState> state;
};

TEST_F(PageCallbacks, ValuesReadBackAsTextObjectOrEmpty) {
  RunIntrinsics run = build_run_intrinsics(*rt, state, 20, 65001, true, true);
  SessionObjectCallbacks& cb = session().callbacks;
  cb.contents_set("name", StoredValue("caf\xC3\xA9"));
  cb.object_set("obj", &obj);
  cb.object_set("none", nullptr);

  VARIANT v;
  ASSERT_TRUE(cb.value_get("name", &v));
  ASSERT_EQ(v.vt, VT_BSTR);
  EXPECT_EQ(std::wstring(v.bstrVal), L"caf\u00E9");
  VariantClear(&v);
  ASSERT_TRUE(cb.value_get("obj", &v));
  ASSERT_EQ(v.vt, VT_UNKNOWN);
  EXPECT_EQ(v.punkVal, &obj);
  VariantClear(&v);
  EXPECT_EQ(obj.refs, 2u);  // the session's own reference
  ASSERT_TRUE(cb.value_get("nope", &v));
  EXPECT_EQ(v.vt, VT_EMPTY);  // a missing name is Empty
  EXPECT_FALSE(cb.value_get("name", nullptr));
  EXPECT_EQ(cb.contents_get("name"), "caf\xC3\xA9");
  EXPECT_EQ(cb.contents_get("obj"), "");

  // A text holding NUL reads back whole, however the store copied it.
  const std::string with_nul("a\0b\xC3\xA9", 5);
  cb.contents_set("nul", StoredValue(with_nul));
  ASSERT_TRUE(cb.value_get("nul", &v));
  ASSERT_EQ(v.vt, VT_BSTR);
  EXPECT_EQ(std::wstring(v.bstrVal, SysStringLen(v.bstrVal)), std::wstring(L"a\0b\u00E9", 4));
  VariantClear(&v);
  EXPECT_EQ(cb.contents_get("nul"), with_nul);
  // So does a name holding NUL, for values and objects alike: it never stands
  // for the name cut at the NUL.
  const std::string text_name("k\0t", 3), object_name("k\0o", 3);
  cb.contents_set(text_name, StoredValue("v"));
  cb.object_set(object_name, &obj);
  EXPECT_EQ(cb.contents_get(text_name), "v");
  EXPECT_EQ(cb.contents_get("k"), "");
  ASSERT_TRUE(cb.value_get(object_name, &v));
  EXPECT_EQ(v.vt, VT_UNKNOWN);
  VariantClear(&v);
  ASSERT_TRUE(cb.value_get("k", &v));
  EXPECT_EQ(v.vt, VT_EMPTY);

  // Without a session id nothing is stored and nothing is found.
  state->session_id.clear();
  cb.contents_set("ghost", StoredValue("x"));
  ASSERT_TRUE(cb.value_get("name", &v));
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_EQ(rt->session_created.load(), 1u);
}

// The Session object writes to its session only while it exists: a session
// that ended stays ended, and a write past the byte budget reports it.
TEST_F(PageCallbacks, WritesNeverMakeASessionAndReportAFullStore) {
  RunIntrinsics run = build_run_intrinsics(*rt, state, 20, 0, true, true);
  SessionObjectCallbacks& cb = session().callbacks;
  {
    std::lock_guard<std::mutex> lock(rt->mutex);
    rt->session_max_bytes = 64;
  }
  EXPECT_FALSE(cb.contents_set("big", StoredValue(std::string(100, 'x'))));
  EXPECT_EQ(cb.contents_get("big"), "");
  EXPECT_TRUE(cb.contents_set("small", StoredValue("x")));
  EXPECT_EQ(cb.contents_get("small"), "x");

  remove_abandoned_session(*rt, state->session_id);
  EXPECT_TRUE(cb.contents_set("after", StoredValue("1")));  // nowhere to go: nothing is made
  EXPECT_TRUE(cb.object_set("obj", &obj));
  cb.timeout_set(30);
  cb.code_page_set(1252);
  std::lock_guard<std::mutex> lock(rt->mutex);
  EXPECT_TRUE(rt->sessions.empty());
  EXPECT_EQ(obj.refs, 1u);
}

// A value that is not a text reads back with its type and bits; its text
// form is what the C API reads, and it counts 16 bytes against the budget.
TEST_F(PageCallbacks, ScalarsReadBackWithTheirType) {
  RunIntrinsics run = build_run_intrinsics(*rt, state, 20, 0, true, true);
  SessionObjectCallbacks& cb = session().callbacks;
  auto bytes = [&] {
    std::lock_guard<std::mutex> lock(rt->mutex);
    return rt->session_bytes;
  };
  const uint64_t seeded = bytes();
  VARIANT price;
  VariantInit(&price);
  price.vt = VT_R8;
  price.dblVal = 19.99;
  ASSERT_TRUE(cb.contents_set("price", StoredValue("19.99", price)));
  EXPECT_EQ(bytes(), seeded + 5 + StoredValue::kScalarBytes);

  VARIANT v;
  ASSERT_TRUE(cb.value_get("price", &v));
  EXPECT_EQ(v.vt, VT_R8);
  EXPECT_EQ(v.dblVal, 19.99);
  EXPECT_EQ(cb.contents_get("price"), "19.99");
  char buf[16];
  uint32_t len = 0;
  ASSERT_EQ(rt->get_session_value(state->session_id.c_str(), "price", buf, sizeof buf, &len), StoreResult::Done);
  EXPECT_EQ(std::string(buf, len), "19.99");

  // A text over it counts its own length again, and reads back as text.
  ASSERT_TRUE(cb.contents_set("price", StoredValue("19.99 EUR")));
  EXPECT_EQ(bytes(), seeded + 5 + 9);
  ASSERT_TRUE(cb.value_get("price", &v));
  ASSERT_EQ(v.vt, VT_BSTR);
  EXPECT_EQ(std::wstring(v.bstrVal), L"19.99 EUR");
  VariantClear(&v);

  // The C API's texts stay texts.
  ASSERT_EQ(rt->set_session_value(state->session_id.c_str(), "level", "2", 20, 0), StoreResult::Done);
  ASSERT_TRUE(cb.value_get("level", &v));
  ASSERT_EQ(v.vt, VT_BSTR);
  VariantClear(&v);
}

TEST_F(PageCallbacks, RenewMovesTheSessionAndSetsTheCookie) {
  RunIntrinsics run = build_run_intrinsics(*rt, state, 20, 0, true, true);
  SessionObjectCallbacks& cb = session().callbacks;
  const std::string old_id = state->session_id;
  state->secure_cookie = true;
  std::string fresh;
  ASSERT_TRUE(cb.renew(&fresh));
  EXPECT_NE(fresh, old_id);
  EXPECT_EQ(state->session_id, fresh);
  EXPECT_EQ(state->set_cookie, format_session_cookie(fresh, true));
  EXPECT_EQ(cb.contents_get("seed"), "1");  // contents kept under the new id
  char buf[8];
  uint32_t len;
  EXPECT_EQ(rt->get_session_value(old_id.c_str(), "seed", buf, sizeof buf, &len), StoreResult::NoSession);
  EXPECT_EQ(rt->session_created.load(), 1u);  // moved, not made

  state->session_id = "UNKNOWN";
  EXPECT_FALSE(cb.renew(nullptr));
  state->session_id.clear();
  EXPECT_FALSE(cb.renew(nullptr));
}

TEST_F(PageCallbacks, CodePageTimeoutAndLookup) {
  RunIntrinsics run = build_run_intrinsics(*rt, state, 30, 932, true, true);
  FakeSession& s = session();
  unsigned cp = 0;
  EXPECT_FALSE(s.callbacks.code_page_lookup(&cp));  // not set explicitly
  EXPECT_EQ(s.callbacks.code_page_get(), 932u);
  s.callbacks.code_page_set(1252);
  ASSERT_TRUE(s.callbacks.code_page_lookup(&cp));
  EXPECT_EQ(cp, 1252u);
  EXPECT_FALSE(s.callbacks.code_page_lookup(nullptr));
  s.callbacks.timeout_set(45);
  EXPECT_EQ(s.callbacks.timeout_get(), 45u);
  state->session_id = "OTHER";
  EXPECT_EQ(s.callbacks.timeout_get(), 30u);
}

TEST_F(PageCallbacks, ApplicationUseAndContentsToken) {
  RunIntrinsics run = build_run_intrinsics(*rt, state, 20, 0, false, true);
  EXPECT_FALSE(session().callbacks.enabled);
  FakeApplication& app = *factory.applications.back();
  EXPECT_EQ(app.state, rt->application_state);
  std::string error;
  EXPECT_EQ(app.use(nullptr, error), 7);  // forwarded to the feature installer as it answered
  EXPECT_EQ(error, "installed");
  EXPECT_EQ(factory.installs, 1);

  std::weak_ptr<int> token = session().contents.token;
  std::vector<std::string> keys;
  session().contents.keys(keys);
  EXPECT_EQ(keys, (std::vector<std::string>{"seed"}));
  EXPECT_FALSE(token.expired());
  FakeSession* s = &session();
  run = RunIntrinsics();
  EXPECT_TRUE(token.expired());
  EXPECT_TRUE(s->released);
}

// A Session object holds its callback sets, not the run that made them: a set
// copied away keeps working after the run and every other copy are gone, and
// still follows the pipeline's state (a later Renew or a cleared id).
TEST_F(PageCallbacks, CallbackSetsWorkAfterTheRunThatMadeThem) {
  SessionObjectCallbacks kept;
  SessionContentsCallbacks kept_contents;
  {
    RunIntrinsics run = build_run_intrinsics(*rt, state, 25, 1252, true, true);
    kept = session().callbacks;
    kept_contents = session().contents;
    session().callbacks = SessionObjectCallbacks();
    session().contents = SessionContentsCallbacks();
  }
  EXPECT_EQ(kept.contents_get("seed"), "1");
  kept.contents_set("later", StoredValue("2"));
  std::vector<std::string> keys;
  kept_contents.keys(keys);
  EXPECT_EQ(keys, (std::vector<std::string>{"seed", "later"}));
  EXPECT_TRUE(kept_contents.token.expired());  // the run's token went with it

  std::string fresh;
  ASSERT_TRUE(kept.renew(&fresh));
  EXPECT_EQ(kept.contents_get("later"), "2");  // read under the new id
  kept.abandon();
  EXPECT_TRUE(state->abandoned);
  state->session_id = "OTHER";  // no such session: the run's defaults answer
  EXPECT_EQ(kept.timeout_get(), 25u);
  EXPECT_EQ(kept.code_page_get(), 1252u);
  state->session_id.clear();
  EXPECT_EQ(kept.contents_get("seed"), "");
}

}  // namespace
}  // namespace ombrisa
