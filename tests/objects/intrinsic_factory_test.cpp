#include "objects/intrinsic_factory.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "objects/application_dispatch.h"
#include "objects/composite_dispatch.h"
#include "objects/session_dispatch.h"
#include "tests/objects/dispatch_test_support.h"

namespace ombrisa {
namespace {

using test::call;
using test::id_of;
using test::Outcome;
using test::Owned;

TEST(IntrinsicFactory, ResolvesContentsKeysAndReleasesObjects) {
  IntrinsicObjectFactory* factory = intrinsic_factory();
  ASSERT_EQ(factory, intrinsic_factory());  // one instance
  std::vector<std::string> keys{"first", "second"};
  std::string name;
  _variant_t index(2LL);
  EXPECT_EQ(factory->resolve_contents_key(&index, keys, name), S_OK);
  EXPECT_EQ(name, "second");
  _variant_t beyond(3LL);
  EXPECT_EQ(factory->resolve_contents_key(&beyond, keys, name), DISP_E_BADINDEX);

  auto* object = new CompositeDispatch();
  object->AddRef();
  factory->release(object);
  EXPECT_EQ(object->Release(), 0u);  // the factory dropped one of the two references
  factory->release(nullptr);
}

SessionObjectCallbacks session_set(const std::string& id, unsigned code_page, const std::shared_ptr<int>& owner) {
  SessionObjectCallbacks c;
  c.session_id = id;
  c.code_page_get = [code_page] { return code_page; };
  c.timeout_get = [code_page] { return code_page / 10; };
  c.owner = owner;
  return c;
}

// What a script sees of a Session object: its members read one by one.
std::string session_reads(IDispatch* session) {
  std::string seen;
  for (const wchar_t* name : {L"SessionID", L"CodePage", L"Timeout", L"Contents"}) {
    Outcome o = call(session, id_of(session, name));
    seen += std::to_string(o.hr) + ":" + o.text() + ":" + std::to_string(o.value.vt == VT_I4 ? o.value.lVal : -1) +
            ";";
  }
  return seen;
}

// One object a row hands to the first Session as a child or slot; the test
// holds its own reference throughout.
CompositeDispatch* probe() {
  static Owned<CompositeDispatch> object(new CompositeDispatch(CompositeDispatch::free_of_run));
  return object.get();
}

// A run's Session or Application object that its maker lets go of may serve
// the thread's next run, but only when nothing else can reach it or sees a
// difference: the next object answers exactly as a new one would, and the
// one kept meanwhile holds nothing of its run.
TEST(IntrinsicFactory, ARunsObjectServesTheNextRunOnlyWhenNothingElseHoldsIt) {
  IntrinsicObjectFactory* factory = intrinsic_factory();
  struct Row {
    const char* name;
    std::function<void(CompositeDispatch*)> prepare;
    bool held_elsewhere;
    bool reused;
  };
  const Row rows[] = {
      {"let go plainly", [](CompositeDispatch*) {}, false, true},
      {"bound to a run that ended",
       [](CompositeDispatch* o) {
         auto token = std::make_shared<int>(0);
         o->bind_run(token);
       },
       false, true},
      {"with its own code-page lookup and contents",
       [](CompositeDispatch* o) {
         auto* s = static_cast<SessionDispatch*>(o);
         s->session_code_page_lookup = [](unsigned* cp) {
           *cp = 932;
           return true;
         };
         SessionContentsCallbacks contents;
         contents.keys = [](std::vector<std::string>& keys) {
           keys = {"old"};
           return 0;
         };
         s->set_contents_callbacks(std::move(contents));
       },
       false, true},
      {"held by a component", [](CompositeDispatch*) {}, true, false},
      {"with a child", [](CompositeDispatch* o) { o->append_child(probe()); }, false, false},
      {"with an intrinsic slot",
       [](CompositeDispatch* o) { o->set_intrinsic(CompositeDispatch::kRequest, probe()); }, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto first_owner = std::make_shared<int>(1);
    std::weak_ptr<int> first_watch = first_owner;
    CompositeDispatch* first = factory->create_session(session_set("FIRST", 1252, first_owner));
    first_owner.reset();
    ASSERT_NE(first, nullptr);
    row.prepare(first);
    if (row.held_elsewhere) first->AddRef();
    factory->release(first);
    if (row.reused) {
      EXPECT_TRUE(first_watch.expired());  // nothing of the first run is kept
    }

    auto owner = std::make_shared<int>(2);
    CompositeDispatch* next = factory->create_session(session_set("NEXT", 65001, owner));
    ASSERT_NE(next, nullptr);
    if (row.reused || row.held_elsewhere) {
      EXPECT_EQ(next == first, row.reused);
    } else {
      // The first object was freed: its child or slot went with it.
      ASSERT_NE(probe(), nullptr);
      EXPECT_EQ(probe()->AddRef(), 2u);
      probe()->Release();
    }
    Owned<SessionDispatch> reference(new SessionDispatch(session_set("NEXT", 65001, owner)));
    EXPECT_EQ(session_reads(next), session_reads(reference.get()));
    auto token = std::make_shared<int>(0);
    factory->bind_run(next, token);
    EXPECT_EQ(session_reads(next), session_reads(reference.get()));
    token.reset();
    EXPECT_EQ(call(next, id_of(reference.get(), L"SessionID")).hr, E_UNEXPECTED);

    if (row.held_elsewhere) {
      EXPECT_FALSE(first_watch.expired());
      EXPECT_EQ(call(first, id_of(first, L"SessionID")).text(), "FIRST");  // still its own run's
      first->Release();
    }
    factory->release(next);
  }

  auto first_state = std::make_shared<ApplicationState>();
  CompositeDispatch* first = factory->create_application(first_state, nullptr);
  ASSERT_NE(first, nullptr);
  factory->release(first);
  EXPECT_EQ(first_state.use_count(), 1);
  auto state = std::make_shared<ApplicationState>();
  int uses = 0;
  CompositeDispatch* next = factory->create_application(state, [&uses](IDispatch*, std::string&) { return ++uses; });
  EXPECT_EQ(next, first);
  auto* application = static_cast<ApplicationDispatch*>(next);
  EXPECT_EQ(application->state(), state);
  next->AddRef();  // a component keeps it: the next run gets a new one
  factory->release(next);
  CompositeDispatch* third = factory->create_application(state, nullptr);
  EXPECT_NE(third, next);
  EXPECT_EQ(application->state(), state);
  next->Release();
  factory->release(third);
}

}  // namespace
}  // namespace ombrisa
