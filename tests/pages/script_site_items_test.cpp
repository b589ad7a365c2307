// The objects a script site offers by name: which object a name finds, in
// any spelling, and what the page's mask of used names withholds.
#include <gtest/gtest.h>

#include "objects/ado_constants.h"
#include "pages/script_site.h"
#include "row_name.h"

namespace ombrisa {
namespace {

// The result expected for any name the site does not offer, whether the name is unknown or
// withheld by the mask.
constexpr HRESULT kNotFound = static_cast<HRESULT>(0x8002802Bu);

// An object that only counts its references.
class CountedObject final : public IDispatch {
public:
  // Answers no interface and writes null, so the site can only hold or hand back the pointer it
  // was given.
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // AddRef and Release only count and never delete, so the stack array outlives the site and
  // counts can be compared before and after each call.
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
  // Starts at 1, as if created with one reference.
  ULONG refs = 1;
};

// Each value from Response to Namespace indexes the objects array; None is 0, so objects[0] is
// never given to the site and the checks skip index 0.
enum class Slot { None, Response, Request, Server, Session, Application, Asp, ObjectContext, Namespace };

struct ItemRow {
  const char* name;
  const wchar_t* item;
  uint32_t mask;  // the page's named-item mask
  HRESULT hr;
  // The slot whose object the name must yield, or None when the answer is kNotFound.
  Slot found;
};

// All eight mask bits set; rows clear one bit to withhold one name, e.g. clearing 0x01 withholds
// Response and clearing 0x08 withholds Session.
constexpr uint32_t kAll = 0xFF;

const ItemRow kItemRows[] = {
    {"ResponseAsWritten", L"Response", kAll, S_OK, Slot::Response},
    {"ResponseLowerCase", L"response", kAll, S_OK, Slot::Response},
    {"RequestUpperCase", L"REQUEST", kAll, S_OK, Slot::Request},
    {"ServerMixedCase", L"sErVeR", kAll, S_OK, Slot::Server},
    {"SessionAsWritten", L"Session", kAll, S_OK, Slot::Session},
    {"ApplicationLowerCase", L"application", kAll, S_OK, Slot::Application},
    {"AspWhateverTheMask", L"asp", 0, S_OK, Slot::Asp},
    {"ObjectContextAsWritten", L"ObjectContext", kAll, S_OK, Slot::ObjectContext},
    {"NamespaceLowerCase", L"scriptingnamespace", kAll, S_OK, Slot::Namespace},
    {"ResponseOutsideTheMask", L"Response", kAll & ~0x01u, kNotFound, Slot::None},
    {"SessionLowerOutsideTheMask", L"session", kAll & ~0x08u, kNotFound, Slot::None},
    // ADO's constants, for a page whose METADATA comment names its type library.
    {"TypeLibraryOutsideTheMask", L"ASPGLOBALTLB", kAll & ~0x40u, kNotFound, Slot::None},
    {"PrefixOfAName", L"Respons", kAll, kNotFound, Slot::None},
    {"NameWithMore", L"Responses", kAll, kNotFound, Slot::None},
    {"UnknownName", L"Document", kAll, kNotFound, Slot::None},
    {"EmptyName", L"", kAll, kNotFound, Slot::None},
};

class SiteItems : public ::testing::TestWithParam<ItemRow> {};

TEST_P(SiteItems, NameFindsItsObject) {
  const ItemRow& row = GetParam();
  // Nine objects so every Slot value is a valid index.
  CountedObject objects[9];
  auto of = [&](Slot s) -> CountedObject* { return s == Slot::None ? nullptr : &objects[int(s)]; };
  SiteObjects o;
  o.response = of(Slot::Response);
  o.request = of(Slot::Request);
  o.server = of(Slot::Server);
  o.session = of(Slot::Session);
  o.application = of(Slot::Application);
  o.asp = of(Slot::Asp);
  o.object_context = of(Slot::ObjectContext);
  o.scripting_namespace = of(Slot::Namespace);
  auto* site = new ActiveScriptSite(o, nullptr, 1033, false, row.mask);
  ULONG held[9];  // the site's own references
  // Counts are read after construction, so only the change GetItemInfo makes is checked, not what
  // the constructor took.
  for (int i = 0; i < 9; ++i) held[i] = objects[i].refs;

  // A non-null marker, so a not-found answer must overwrite it with null to pass.
  IUnknown* item = reinterpret_cast<IUnknown*>(0x1);
  EXPECT_EQ(site->GetItemInfo(row.item, SCRIPTINFO_IUNKNOWN, &item, nullptr), row.hr);
  EXPECT_EQ(item, static_cast<IUnknown*>(of(row.found)));
  // Only the found object gains exactly one reference; e.g. for ServerMixedCase objects[3] ends at
  // held[3] + 1 and the rest stay at held.
  for (int i = 1; i < 9; ++i) EXPECT_EQ(objects[i].refs, held[i] + (i == int(row.found) ? 1u : 0u)) << i;
  // Returns that reference so the second half starts from the held counts again.
  if (item) item->Release();

  // Without the object asked for, the answer is the same and nothing is held.
  item = reinterpret_cast<IUnknown*>(0x1);
  // With no SCRIPTINFO flag the result code must match the first call, yet no object is returned.
  EXPECT_EQ(site->GetItemInfo(row.item, 0, &item, nullptr), row.hr);
  EXPECT_EQ(item, nullptr);
  for (int i = 1; i < 9; ++i) EXPECT_EQ(objects[i].refs, held[i]) << i;
  // The site came from new and is ended through its own reference count.
  site->Release();
}

// row_name names each instance after its row.
INSTANTIATE_TEST_SUITE_P(Names, SiteItems, ::testing::ValuesIn(kItemRows), row_name);

TEST(SiteItems, TypeLibraryGivesAdoConstants) {
  SiteObjects none;
  // Only bit 0x40 is set and no intrinsic objects are given.
  auto* site = new ActiveScriptSite(none, nullptr, 1033, false, 0x40);
  IUnknown* item = nullptr;
  EXPECT_EQ(site->GetItemInfo(L"aspglobaltlb", SCRIPTINFO_IUNKNOWN, &item, nullptr), S_OK);
  // The lowercase name must yield the very object ado_constants() returns.
  EXPECT_EQ(item, static_cast<IUnknown*>(ado_constants()));
  if (item) item->Release();
  site->Release();
}

}  // namespace
}  // namespace ombrisa
