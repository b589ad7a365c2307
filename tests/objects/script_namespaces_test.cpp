/*
 * Tests the dispatch objects that gather script engines' members under one name: AspDispatch,
 * ObjectContextDispatch, ScriptingNamespaceDispatch and ScriptingNamespaceItemDispatch. The
 * fixture builds fake engines (page, section) and fake intrinsics (request, server) whose names
 * carry fixed DISPIDs. Each test wires them in with set_intrinsic, reset_children and
 * append_child, then checks lookups through GetIDsOfNames and calls through Invoke. Where engines
 * are merged, names get DISPIDs from 0x20000 upward in the order they are first asked for, not the
 * engines' own IDs.
 */
#include "objects/script_namespaces.h"

#include <gtest/gtest.h>

#include <memory>

#include "dispatch_test_support.h"
#include "fake_script_child.h"

namespace ombrisa {
namespace {

using test::Args;
using test::call;
using test::FakeChild;
using test::id_of;
using test::kRead;

// An arbitrary non-null interface ID, used to tell whether the caller's IID reaches the engines or
// is replaced by IID_NULL.
constexpr GUID kSomeIid = {0x12345678, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};

// Unlike id_of, lets the test choose the IID and locale; returns the DISPID and, when hr is given,
// stores the HRESULT so both the failure code and the DISPID it leaves can be checked.
DISPID ids_with(IDispatch* object, const wchar_t* name, REFIID riid, LCID lcid, HRESULT* hr = nullptr) {
  LPOLESTR names[1] = {const_cast<LPOLESTR>(name)};
  // Starts as DISPID_UNKNOWN so a failed lookup reads as unknown even if the object writes
  // nothing.
  DISPID id = DISPID_UNKNOWN;
  HRESULT got = object->GetIDsOfNames(riid, names, 1, lcid, &id);
  if (hr) *hr = got;
  return id;
}

struct Namespaces : ::testing::Test {
  // The token every object is built with; the ASP test resets it to show that later calls then
  // return E_UNEXPECTED.
  std::shared_ptr<int> token = std::make_shared<int>(0);
  FakeChild page, section, request, server;
  // Page and section both define Shared, under DISPIDs 8 and 9, so a test can tell which engine
  // answered a name both know.
  Namespaces() {
    page.add(L"PageSub", 7, _variant_t(L"page sub"));
    page.add(L"Shared", 8, _variant_t(L"from page"));
    section.add(L"SectionVar", 7, _variant_t(L"section var"));
    section.add(L"Shared", 9, _variant_t(L"from section"));
    server.add(L"CreateObject", 10, _variant_t(L"made"));
  }
};

TEST_F(Namespaces, AspShowsSlotsCreateObjectAndMergedEngineMembers) {
  auto* asp = new AspDispatch(token);
  asp->set_intrinsic(CompositeDispatch::kRequest, &request);
  asp->set_intrinsic(CompositeDispatch::kServer, &server);
  // Slot names match without regard to case: request is slot 1 and APPLICATION slot 5.
  EXPECT_EQ(id_of(asp, L"request"), 1);
  EXPECT_EQ(id_of(asp, L"APPLICATION"), 5);
  EXPECT_EQ(id_of(asp, L"createobject"), AspDispatch::kCreateObject);
  HRESULT hr = S_OK;
  // With no engine attached yet, an engine's name is unknown whatever IID and locale are given.
  EXPECT_EQ(ids_with(asp, L"PageSub", kSomeIid, 1033, &hr), DISPID_UNKNOWN);
  EXPECT_EQ(hr, DISP_E_UNKNOWNNAME) << "no engine yet";

  asp->reset_children(&page);
  asp->append_child(&section);
  // The first merged name asked for gets 0x20000, although section's own DISPID for it is 7.
  EXPECT_EQ(ids_with(asp, L"SectionVar", kSomeIid, 1033), 0x20000);
  EXPECT_TRUE(section.asked_with_null_iid) << "engines are asked with IID_NULL and locale 0";
  EXPECT_EQ(section.asked_lcid, 0u);
  EXPECT_EQ(id_of(asp, L"PageSub"), 0x20001);
  // Shared gets the next merged ID, and because page is asked before section, page's value answers
  // it.
  EXPECT_EQ(id_of(asp, L"Shared"), 0x20002) << "the first engine that knows a name wins";
  EXPECT_EQ(call(asp, 0x20002).text(), "from page");
  EXPECT_EQ(call(asp, 0x20000).text(), "section var");
  EXPECT_TRUE(section.invoked_with_null_iid);
  EXPECT_EQ(section.invoked_arg_err, nullptr);

  // Slots: a property read gives the object; a method call without a result
  // goes to the engines instead.
  {
    test::Outcome got = call(asp, CompositeDispatch::kRequest, DISPATCH_PROPERTYGET);
    ASSERT_EQ(got.hr, S_OK);
    EXPECT_EQ(got.value.pdispVal, &request);
  }
  // Set to -1 so the check below proves the method call reached page under the slot's DISPID.
  page.last_id = -1;
  EXPECT_EQ(
      asp->Invoke(CompositeDispatch::kRequest, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr),
      DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(page.last_id, CompositeDispatch::kRequest) << "offered to the engines";
  EXPECT_EQ(call(asp, CompositeDispatch::kSession, DISPATCH_PROPERTYGET).hr, DISP_E_MEMBERNOTFOUND)
      << "an empty slot goes to the engines too";

  // CreateObject is Server.CreateObject, called as a method only.
  Args progid{_variant_t(L"Some.Thing")};
  test::Outcome made = call(asp, AspDispatch::kCreateObject, kRead, progid);
  EXPECT_EQ(made.text(), "made");
  // The call reaches the server intrinsic under its own CreateObject DISPID, as a method with the
  // ProgID as its one argument.
  EXPECT_EQ(server.last_id, AspDispatch::kServerCreateObject);
  EXPECT_EQ(server.last_flags, DISPATCH_METHOD);
  EXPECT_EQ(server.last_args, 1);
  EXPECT_EQ(call(asp, AspDispatch::kCreateObject, DISPATCH_PROPERTYGET, progid).hr, DISP_E_MEMBERNOTFOUND);
  // With the server slot emptied, CreateObject has nothing to forward to.
  asp->set_intrinsic(CompositeDispatch::kServer, nullptr);
  EXPECT_EQ(call(asp, AspDispatch::kCreateObject, kRead, progid).hr, DISP_E_MEMBERNOTFOUND);

  // Dropping the test's share of the token makes the object refuse further calls.
  token.reset();
  EXPECT_EQ(call(asp, CompositeDispatch::kRequest, DISPATCH_PROPERTYGET).hr, E_UNEXPECTED);
  asp->Release();
  // Each fake is back to one reference after Release, so the object let go of every child and
  // intrinsic it held.
  EXPECT_EQ(page.refs, 1u);
  EXPECT_EQ(request.refs, 1u);
}

TEST_F(Namespaces, ObjectContextCannotCommitOrAbort) {
  auto* context = new ObjectContextDispatch(token);
  EXPECT_EQ(id_of(context, L"setcomplete"), 1);
  EXPECT_EQ(id_of(context, L"SETABORT"), 2);
  DISPID id = 0;
  // Only the two names are known; anything else fails the lookup.
  EXPECT_EQ(id_of(context, L"Commit", &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(call(context, 1, DISPATCH_METHOD).hr, E_NOTIMPL);
  EXPECT_EQ(call(context, 2, kRead).hr, E_NOTIMPL);
  Args one{_variant_t(1LL)};
  // Both members take no arguments, so one argument is a bad count rather than E_NOTIMPL.
  EXPECT_EQ(call(context, 1, DISPATCH_METHOD, one).hr, DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(call(context, 1, DISPATCH_PROPERTYGET).hr, DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(call(context, 3, DISPATCH_METHOD).hr, DISP_E_MEMBERNOTFOUND);
  // Preset to a non-null value to show that a failing GetTypeInfo clears the out pointer.
  ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
  EXPECT_EQ(context->GetTypeInfo(1, 0, &info), DISP_E_BADINDEX);
  EXPECT_EQ(info, nullptr);
  // Index 0 is accepted but no type information is offered.
  EXPECT_EQ(context->GetTypeInfo(0, 0, &info), E_NOTIMPL);
  context->Release();
}

TEST_F(Namespaces, ScriptingNamespaceMergesOnlyEngineMembers) {
  auto* ns = new ScriptingNamespaceDispatch(token);
  ns->set_intrinsic(CompositeDispatch::kRequest, &request);
  HRESULT hr = S_OK;
  EXPECT_EQ(ids_with(ns, L"Request", IID_NULL, 0, &hr), DISPID_UNKNOWN);
  // Unlike AspDispatch, this object offers no intrinsic names, only engine members.
  EXPECT_EQ(hr, DISP_E_UNKNOWNNAME) << "intrinsic names are not shown";
  ns->reset_children(&page);
  ns->append_child(&section);
  EXPECT_EQ(ids_with(ns, L"SectionVar", kSomeIid, 1033), 0x20000);
  // Unlike AspDispatch, the caller's IID and locale reach the engine unchanged.
  EXPECT_FALSE(section.asked_with_null_iid) << "the caller's IID and locale are passed on";
  EXPECT_EQ(section.asked_lcid, 1033u);
  EXPECT_EQ(id_of(ns, L"SectionVar"), 0x20000);
  EXPECT_EQ(call(ns, 0x20000).text(), "section var");
  // DISPID_VALUE is not a member of the merged namespace.
  EXPECT_EQ(call(ns, DISPID_VALUE).hr, E_FAIL);
  section.unknown_result = E_OUTOFMEMORY;
  // When no child knows a name, the error from the last child asked is returned instead of
  // DISP_E_UNKNOWNNAME.
  EXPECT_EQ(ids_with(ns, L"Nobody", IID_NULL, 0, &hr), DISPID_UNKNOWN);
  EXPECT_EQ(hr, E_OUTOFMEMORY) << "the last child's failure";
  ns->Release();
}

TEST_F(Namespaces, ItemPassesOneEngineThroughAndMergesTwo) {
  auto* item = new ScriptingNamespaceItemDispatch(token);
  HRESULT hr = S_OK;
  EXPECT_EQ(ids_with(item, L"PageSub", IID_NULL, 0, &hr), DISPID_UNKNOWN);
  EXPECT_EQ(hr, DISP_E_UNKNOWNNAME);
  item->reset_children(&page);
  // With a single engine its own DISPIDs pass through unchanged.
  EXPECT_EQ(id_of(item, L"PageSub"), 7) << "the engine's own DISPID";
  EXPECT_EQ(call(item, 7).text(), "page sub");
  page.unknown_result = E_OUTOFMEMORY;
  EXPECT_EQ(ids_with(item, L"Nobody", IID_NULL, 0, &hr), DISPID_UNKNOWN);
  EXPECT_EQ(hr, E_OUTOFMEMORY);
  EXPECT_EQ(call(item, DISPID_VALUE).hr, E_FAIL);

  item->append_child(&section);
  // Once a second engine is appended, lookups give merged DISPIDs from 0x20000.
  EXPECT_EQ(id_of(item, L"SectionVar"), 0x20000) << "a second engine switches to merged DISPIDs";
  EXPECT_EQ(id_of(item, L"PageSub"), 0x20001);
  EXPECT_EQ(call(item, 0x20000).text(), "section var");
  EXPECT_EQ(call(item, 7).text(), "page sub") << "a DISPID handed out earlier still reaches the first engine";
  item->Release();
}

}  // namespace
}  // namespace ombrisa
