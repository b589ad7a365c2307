// Members named after a dot on objects of other libraries: the id a class
// promises to keep for all its objects is reused by the same code entry, and
// every object of another class, or of a class without that promise, is
// asked again, so each object answers with its own member.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "engine_host/engine_host.h"
#include "engine_host/script_cases.h"
#include "row_name.h"

namespace {

using engine_host::Engine;
using engine_host::MinimalDispatch;
using script_cases::Case;
using script_cases::fast_paths_on;

constexpr DISPID kNoSuchId = -1;

struct NamedId {
  const wchar_t* name;
  DISPID id;
};

// An object whose members are `Value` (read and written) and `Label` (read
// only), numbered by its class's table. `Fixed` classes answer the marker
// interface; `Tag` only makes each class a type (and a dispatch table) of its own.
template <int Tag, bool Fixed>
class TableObject final : public MinimalDispatch {
public:
  TableObject(const NamedId* table, size_t size, long long value, const wchar_t* label)
      : table_(table), size_(size), value_(value), label_(label) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (Fixed && ppv && riid == IID_IFixedMemberIds) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    return MinimalDispatch::QueryInterface(riid, ppv);
  }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (count != 1) return E_INVALIDARG;
    ++asked;
    for (size_t k = 0; k < size_; ++k)
      if (wcscasecmp(names[0], table_[k].name) == 0) return *ids = table_[k].id, S_OK;
    *ids = kNoSuchId;
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 UINT*) override {
    const wchar_t* name = nullptr;
    for (size_t k = 0; k < size_; ++k)
      if (table_[k].id == id) name = table_[k].name;
    if (!name) return DISP_E_MEMBERNOTFOUND;
    bool value = wcscmp(name, L"Value") == 0;
    if (flags & DISPATCH_PROPERTYPUT) {
      if (!value || !params || params->cArgs != 1) return DISP_E_MEMBERNOTFOUND;
      _variant_t number;
      if (FAILED(VariantChangeType(&number, &params->rgvarg[0], 0, VT_I8))) return DISP_E_TYPEMISMATCH;
      value_ = number.llVal;
      return S_OK;
    }
    if (!result) return S_OK;
    _variant_t answer = value ? _variant_t(value_) : _variant_t(label_);
    *result = answer.Detach();
    return S_OK;
  }

  int asked = 0;

private:
  const NamedId* table_;
  size_t size_;
  long long value_;
  const wchar_t* label_;
};

constexpr NamedId kShelfIds[] = {{L"Value", 1}, {L"Label", 2}};
constexpr NamedId kCrateIds[] = {{L"Label", 1}, {L"Value", 2}};  // the same names, the other way round
constexpr NamedId kLidIds[] = {{L"Label", 1}};                   // no Value at all

using Shelf = TableObject<1, true>;
using Crate = TableObject<2, true>;
using Lid = TableObject<3, true>;
using Loose = TableObject<4, false>;  // promises nothing: its ids differ from object to object

// Items: s1, s2 (Shelf, values 1 and 2), c1 (Crate, 9), lid (Lid), l1, l2
// (Loose, 5 and 6, numbering Value 101 and 102).
const Case kCases[] = {
    {"ObjectsOfOneClassAnswerForThemselves", L"For Each o In Array(s1, s2, s1)\n out.Write o.Value & \",\"\nNext\n",
     L"1,2,1,"},
    {"ClassChangingAtTheSameEntry",
     L"For Each o In Array(s1, c1, s2, c1)\n out.Write o.Value & o.Label & \",\"\nNext\n",
     L"1shelf,9crate,2shelf,9crate,"},
    {"ClassWithoutThePromiseIsAskedEachTime", L"For Each o In Array(l1, l2, l1)\n out.Write o.Value & \",\"\nNext\n",
     L"5,6,5,"},
    {"ScriptObjectBetweenForeignOnes",
     L"Class K\n Public Value\nEnd Class\nSet k = New K\nk.Value = 3\n"
     L"For Each o In Array(s1, k, c1, k, s2)\n out.Write o.Value & \",\"\nNext\n",
     L"1,3,9,3,2,"},
    {"MissingMemberStillFailsAfterAKeptId",
     L"On Error Resume Next\nFor Each o In Array(s1, lid, c1)\n Err.Clear\n x = Empty\n x = o.Value\n out.Write x & \":\" & Err.Number & \",\"\nNext\n",
     L"1:0,:438,9:0,"},
    {"PutsThroughTheSameEntry",
     L"For Each o In Array(s1, c1, s1, l1)\n o.Value = o.Value + 10\nNext\nout.Write s1.Value & \",\" & c1.Value & \",\" & l1.Value\n",
     L"21,19,15"},
    {"ProcedureParameterOfEachClass",
     L"Sub Show(o)\n out.Write o.Label & \",\"\nEnd Sub\nShow s1\nShow c1\nShow lid\nShow s2\n",
     L"shelf,crate,lid,shelf,"},
};

class ForeignMemberIds : public testing::TestWithParam<Case> {};

TEST_P(ForeignMemberIds, EachObjectAnswersWithItsOwnMember) {
  const Case& c = GetParam();
  Engine engine;
  std::vector<IDispatch*> objects = {new Shelf(kShelfIds, 2, 1, L"shelf"), new Shelf(kShelfIds, 2, 2, L"shelf"),
                                     new Crate(kCrateIds, 2, 9, L"crate"), new Lid(kLidIds, 1, 0, L"lid")};
  const NamedId loose1[] = {{L"Value", 101}, {L"Label", 201}};
  const NamedId loose2[] = {{L"Value", 102}, {L"Label", 202}};
  objects.push_back(new Loose(loose1, 2, 5, L"loose"));
  objects.push_back(new Loose(loose2, 2, 6, L"loose"));
  const wchar_t* names[] = {L"s1", L"s2", L"c1", L"lid", L"l1", L"l2"};
  for (size_t k = 0; k < objects.size(); ++k) ASSERT_EQ(engine.add_item(names[k], objects[k]), S_OK);
  EXPECT_EQ(engine.run(c.script), S_OK);
  EXPECT_EQ(engine.output(), c.output);
  EXPECT_TRUE(engine.site->errors.empty());
  for (IDispatch* object : objects) object->Release();
}

INSTANTIATE_TEST_SUITE_P(Engine, ForeignMemberIds, testing::ValuesIn(kCases), row_name);

// A promising class is asked once per entry (with fast paths off, every
// time); the loose one every time.
TEST(ForeignMemberIdsKept, AskedOncePerEntryOnlyWhenPromised) {
  Engine engine;
  auto* shelf = new Shelf(kShelfIds, 2, 1, L"shelf");
  const NamedId loose_ids[] = {{L"Value", 101}};
  auto* loose = new Loose(loose_ids, 1, 5, L"loose");
  ASSERT_EQ(engine.add_item(L"s", shelf), S_OK);
  ASSERT_EQ(engine.add_item(L"l", loose), S_OK);
  ASSERT_EQ(engine.run(L"Set a = s\nSet b = l\nFor i = 1 To 4\n out.Write a.Value & b.Value\nNext\n"), S_OK);
  EXPECT_EQ(engine.output(), L"15151515");
  EXPECT_EQ(loose->asked, 4);
  EXPECT_EQ(shelf->asked, fast_paths_on() ? 1 : 4);
  shelf->Release();
  loose->Release();
}

// The entry that read a member of one class on the first run reads it from
// an object of another class after a pooled restart with the item replaced.
TEST(ForeignMemberIdsKept, ItemReplacedBetweenRuns) {
  Engine engine;
  auto* shelf = new Shelf(kShelfIds, 2, 1, L"shelf");
  auto* crate = new Crate(kCrateIds, 2, 9, L"crate");
  ASSERT_EQ(engine.add_item(L"thing", shelf), S_OK);
  ASSERT_EQ(engine.parse(L"Set o = thing\nout.Write o.Value & o.Label & \",\"\n"), S_OK);
  ASSERT_EQ(engine.start(), S_OK);
  ASSERT_EQ(engine.script->SetScriptState(SCRIPTSTATE_UNINITIALIZED), S_OK);
  ASSERT_EQ(engine.add_item(L"thing", crate), S_OK);
  ASSERT_EQ(engine.start(), S_OK);
  EXPECT_EQ(engine.output(), L"1shelf,9crate,");
  shelf->Release();
  crate->Release();
}

}  // namespace
