/*
 * Tests CompositeDispatch, a dispatch object that answers five intrinsic names with fixed DISPIDs
 * 1 to 5. It also merges the members of its child IDispatch objects under DISPIDs counted from
 * 0x20000. Each test drives it through the shared helpers call and id_of, which build DISPPARAMS
 * and capture the result. FakeChild objects show through their reference counts and last-seen call
 * what the composite took and forwarded. The tests also cover reference handling when slots and
 * children change, DISPID 0 reads by name, the QueryInterface limits, and binding to a run token
 * or to the creating thread.
 */
#include "objects/composite_dispatch.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>

#include "dispatch_test_support.h"
#include "fake_script_child.h"

namespace ombrisa {
namespace {

using test::Args;
using test::call;
using test::FakeChild;
using test::id_of;
using test::kRead;

// The fixture owns the composite's only reference and releases it at teardown. first and second
// live on the stack and start with refs at 1, so each reference the composite takes shows as one
// more.
struct CompositeFixture : ::testing::Test {
  CompositeDispatch* composite = new CompositeDispatch();
  FakeChild first, second;
  ~CompositeFixture() override { composite->Release(); }
};

// Name lookup ignores case, so "sEssIon" yields 4. A get on DISPID 2 with no object set still
// succeeds, returning VT_DISPATCH with a null pointer rather than an error.
TEST_F(CompositeFixture, IntrinsicNamesResolveInAnyCaseEvenWhenTheSlotIsEmpty) {
  struct Row {
    const wchar_t* name;
    DISPID id;
  } rows[] = {{L"Request", 1}, {L"RESPONSE", 2}, {L"server", 3}, {L"sEssIon", 4}, {L"Application", 5}};
  for (const Row& row : rows) {
    SCOPED_TRACE(wide_to_utf8(row.name));
    EXPECT_EQ(id_of(composite, row.name), row.id);
  }
  test::Outcome got = call(composite, 2, DISPATCH_PROPERTYGET);
  EXPECT_EQ(got.hr, S_OK);
  EXPECT_EQ(got.value.vt, VT_DISPATCH);
  EXPECT_EQ(got.value.pdispVal, nullptr);
}

// set_intrinsic takes one reference (refs 1 to 2). Each successful get hands out another (3),
// which the Outcome's _variant_t gives back when the inner block ends. Clearing the slot drops the
// composite's own reference, leaving 1.
TEST_F(CompositeFixture, IntrinsicSlotsHandOutTheirObjectWithAReference) {
  composite->set_intrinsic(CompositeDispatch::kServer, &first);
  EXPECT_EQ(first.refs, 2u);
  {
    test::Outcome got = call(composite, 3, DISPATCH_METHOD);
    ASSERT_EQ(got.hr, S_OK);
    EXPECT_EQ(got.value.pdispVal, &first);
    EXPECT_EQ(first.refs, 3u);
  }
  // The intrinsic slots are read-only, and a get needs a result pointer.
  EXPECT_EQ(call(composite, 3, DISPATCH_PROPERTYPUT).hr, DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(composite->Invoke(3, IID_NULL, 0, DISPATCH_PROPERTYGET, nullptr, nullptr, nullptr, nullptr), E_POINTER);
  composite->set_intrinsic(CompositeDispatch::kServer, nullptr);
  EXPECT_EQ(first.refs, 1u);
}

// Merged DISPIDs are handed out in order of first lookup, one per pair of child and child DISPID.
// "a" and "alias_of_a" share DISPID 7 on first, so both get 0x20000. "c" is also 7 but on second,
// so it gets 0x20001, and "b" then takes 0x20002. A repeated lookup returns the number already
// given.
TEST_F(CompositeFixture, MergedDispidsAreNumberedFromTheBaseAndReusedPerChildMember) {
  first.add(L"a", 7, _variant_t(1LL));
  first.add(L"alias_of_a", 7, _variant_t(1LL));
  first.add(L"b", 9, _variant_t(2LL));
  second.add(L"c", 7, _variant_t(3LL));
  composite->reset_children(&first);
  composite->append_child(&second);
  composite->append_child(&first);  // already a child: not appended again
  EXPECT_EQ(composite->children().size(), 2u);

  EXPECT_EQ(id_of(composite, L"a"), 0x20000);
  EXPECT_EQ(id_of(composite, L"alias_of_a"), 0x20000);  // same child member
  EXPECT_EQ(id_of(composite, L"c"), 0x20001);           // same DISPID, other child
  EXPECT_EQ(id_of(composite, L"b"), 0x20002);
  EXPECT_EQ(id_of(composite, L"a"), 0x20000);

  // Invoking 0x20001 forwards to second with its own DISPID 7, which last_id confirms.
  test::Outcome got = call(composite, 0x20001, kRead);
  EXPECT_EQ(got.hr, S_OK);
  EXPECT_EQ(got.value.llVal, 3);
  EXPECT_EQ(second.last_id, 7);
}

// When no child knows a name, the result is the last child's answer (second reports E_FAIL). With
// no children at all the result is DISP_E_UNKNOWNNAME. Names that a child does know still resolve.
TEST_F(CompositeFixture, UnknownNamesGiveTheLastChildsAnswer) {
  LPOLESTR name[1] = {const_cast<LPOLESTR>(L"nowhere")};
  DISPID id = 0;
  EXPECT_EQ(composite->GetIDsOfNames(IID_NULL, name, 1, 0, &id), DISP_E_UNKNOWNNAME);  // no children
  second.unknown_result = E_FAIL;
  second.add(L"only_second", 4, _variant_t(5LL));
  composite->reset_children(&first);
  composite->append_child(&second);
  EXPECT_EQ(composite->GetIDsOfNames(IID_NULL, name, 1, 0, &id), E_FAIL);
  EXPECT_EQ(id_of(composite, L"only_second"), 0x20000);

  LPOLESTR names[3] = {const_cast<LPOLESTR>(L"Server"), const_cast<LPOLESTR>(L"only_second"),
                       const_cast<LPOLESTR>(L"nowhere")};
  DISPID ids[3] = {-1, -1, -1};
  // With several names, each known name is still filled in (Server to 3, only_second to 0x20000),
  // while the overall result is the failure from the unknown third name.
  EXPECT_EQ(composite->GetIDsOfNames(IID_NULL, names, 3, 0, ids), E_FAIL);
  EXPECT_EQ(ids[0], 3);
  EXPECT_EQ(ids[1], 0x20000);
  // Zero names, a null name array or a null output array each give E_INVALIDARG.
  EXPECT_EQ(composite->GetIDsOfNames(IID_NULL, names, 0, 0, ids), E_INVALIDARG);
  EXPECT_EQ(composite->GetIDsOfNames(IID_NULL, nullptr, 1, 0, ids), E_INVALIDARG);
  EXPECT_EQ(composite->GetIDsOfNames(IID_NULL, names, 1, 0, nullptr), E_INVALIDARG);
}

// reset_children releases every existing child, takes a reference to the new one and discards the
// merged map. Numbering therefore restarts at 0x20000 and an old merged DISPID no longer resolves.
// Passing nullptr leaves no children.
TEST_F(CompositeFixture, ResetChildrenRenumbersAndReleasesTheOldChildren) {
  first.add(L"a", 7, _variant_t(1LL));
  second.add(L"z", 1, _variant_t(2LL));
  composite->reset_children(&first);
  EXPECT_EQ(id_of(composite, L"a"), 0x20000);
  EXPECT_EQ(first.refs, 2u);
  composite->reset_children(&second);
  EXPECT_EQ(first.refs, 1u);
  EXPECT_EQ(second.refs, 2u);
  EXPECT_EQ(call(composite, 0x20000, kRead).hr, DISP_E_MEMBERNOTFOUND);  // old map gone
  EXPECT_EQ(id_of(composite, L"z"), 0x20000);
  composite->reset_children(nullptr);
  EXPECT_EQ(second.refs, 1u);
}

// A DISPID_VALUE read with one argument treats the argument as a member name. An intrinsic name
// returns that slot's object, and a child name is read from the child as a property get with no
// arguments. The name may arrive through a VT_BYREF variant, as a script variable does.
TEST_F(CompositeFixture, DispidZeroWithOneArgumentReadsByName) {
  first.add(L"greeting", 11, _variant_t(L"hello"));
  composite->set_intrinsic(CompositeDispatch::kServer, &second);
  composite->reset_children(&first);

  Args server_name{_variant_t(L"Server")};
  test::Outcome server = call(composite, DISPID_VALUE, kRead, server_name);
  EXPECT_EQ(server.hr, S_OK);
  EXPECT_EQ(server.value.pdispVal, &second);

  Args variable;
  variable.var(_variant_t(L"greeting"));  // the name held in a script variable
  test::Outcome value = call(composite, DISPID_VALUE, kRead, variable);
  EXPECT_EQ(value.hr, S_OK);
  EXPECT_EQ(value.text(), "hello");
  EXPECT_EQ(first.last_flags, DISPATCH_PROPERTYGET);
  EXPECT_EQ(first.last_args, 0);

  Args unknown{_variant_t(L"missing")};
  // A name that neither the intrinsics nor any child knows gives DISP_E_MEMBERNOTFOUND.
  EXPECT_EQ(call(composite, DISPID_VALUE, kRead, unknown).hr, DISP_E_MEMBERNOTFOUND);
}

// A put on DISPID_VALUE is not a by-name read. The child receives DISPID 0 with the put flag and
// its one argument, even though that argument is an intrinsic name.
TEST_F(CompositeFixture, DispidZeroPutGoesToTheChildrenUnchanged) {
  first.add(L"x", 0, _variant_t(1LL));
  composite->reset_children(&first);
  Args value{_variant_t(L"Server")};
  EXPECT_EQ(call(composite, DISPID_VALUE, DISPATCH_PROPERTYPUT, value).hr, S_OK);
  EXPECT_EQ(first.last_id, 0);
  EXPECT_EQ(first.last_flags, DISPATCH_PROPERTYPUT);
  EXPECT_EQ(first.last_args, 1);
}

// A DISPID outside the intrinsic and merged ranges goes to the children unchanged. The result here
// is second's, the child that knows 42.
TEST_F(CompositeFixture, UnmappedDispidsAreOfferedToEachChild) {
  second.add(L"n", 42, _variant_t(6LL));
  EXPECT_EQ(call(composite, 42, kRead).hr, DISP_E_MEMBERNOTFOUND);  // no children
  composite->reset_children(&first);
  composite->append_child(&second);
  test::Outcome got = call(composite, 42, kRead);
  EXPECT_EQ(got.hr, S_OK);
  EXPECT_EQ(got.value.llVal, 6);
}

// QueryInterface clears the out pointer when it refuses. The IUnknown it hands back carries one
// added reference, so its Release returns 1 with the Owned reference left. No type info is
// offered: the count is 0 and GetTypeInfo gives E_NOTIMPL.
TEST(CompositeQueryInterface, AnswersOnlyUnknownAndDispatch) {
  test::Owned<CompositeDispatch> composite(new CompositeDispatch());
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(composite->QueryInterface(IID_IEnumVARIANT, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(composite->QueryInterface(IID_IDispatch, nullptr), E_POINTER);
  ASSERT_EQ(composite->QueryInterface(IID_IUnknown, &out), S_OK);
  EXPECT_EQ(static_cast<IUnknown*>(out)->Release(), 1u);
  UINT count = 9;
  EXPECT_EQ(composite->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(composite->GetTypeInfoCount(nullptr), E_POINTER);
  EXPECT_EQ(composite->GetTypeInfo(0, 0, nullptr), E_NOTIMPL);
}

// Every member but IUnknown's fails outside the run the object belongs to.
TEST(CompositeRunBinding, MembersFailAfterTheTokenIsDroppedAndOnOtherThreads) {
  // The composite is bound to this token and this thread. A call from another thread fails while
  // the token lives, and once the last shared_ptr is reset every call here fails too. bind_run
  // with a new token restores calls, and unbind_run removes that binding again.
  auto token = std::make_shared<int>(0);
  test::Owned<CompositeDispatch> composite(new CompositeDispatch(token));
  EXPECT_EQ(id_of(composite.get(), L"Server"), 3);

  HRESULT elsewhere = S_OK;
  std::thread([&] { elsewhere = call(composite.get(), 3, kRead).hr; }).join();
  EXPECT_EQ(elsewhere, E_UNEXPECTED);

  token.reset();
  DISPID id = 0;
  EXPECT_EQ(id_of(composite.get(), L"Server", &id), E_UNEXPECTED);
  EXPECT_EQ(call(composite.get(), 3, kRead).hr, E_UNEXPECTED);
  UINT count = 0;
  EXPECT_EQ(composite->GetTypeInfoCount(&count), E_UNEXPECTED);
  EXPECT_EQ(composite->AddRef(), 2u);  // IUnknown still answers
  EXPECT_EQ(composite->Release(), 1u);

  auto next_run = std::make_shared<int>(1);
  composite->bind_run(next_run);
  EXPECT_EQ(call(composite.get(), 3, kRead).hr, S_OK);
  composite->unbind_run();
  EXPECT_EQ(call(composite.get(), 3, kRead).hr, E_UNEXPECTED);
}

// composite_of returns the CompositeDispatch behind an IDispatch pointer only when the object is
// one. A foreign IDispatch or a null pointer gives nullptr.
TEST(CompositeOf, FindsTheBaseOfIntrinsicObjectsOnly) {
  test::Owned<CompositeDispatch> composite(new CompositeDispatch());
  IDispatch* as_dispatch = composite.get();
  EXPECT_EQ(composite_of(as_dispatch), composite.get());
  FakeChild foreign;
  EXPECT_EQ(composite_of(&foreign), nullptr);
  EXPECT_EQ(composite_of(nullptr), nullptr);
}

// With no token, the object is bound to the thread that created it. Constructing with free_of_run
// lifts that check, so a call from another thread succeeds.
TEST(CompositeRunBinding, AnEmptyTokenBindsToTheCreatingThreadOnly) {
  test::Owned<CompositeDispatch> composite(new CompositeDispatch());
  EXPECT_EQ(call(composite.get(), 1, kRead).hr, S_OK);
  HRESULT elsewhere = S_OK;
  std::thread([&] { elsewhere = call(composite.get(), 1, kRead).hr; }).join();
  EXPECT_EQ(elsewhere, E_UNEXPECTED);

  test::Owned<CompositeDispatch> free_copy(new CompositeDispatch(CompositeDispatch::free_of_run));
  std::thread([&] { elsewhere = call(free_copy.get(), 1, kRead).hr; }).join();
  EXPECT_EQ(elsewhere, S_OK);
}

}  // namespace
}  // namespace ombrisa
