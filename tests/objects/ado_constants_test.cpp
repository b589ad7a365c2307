// ADO's constants as global names of a page: found in any case, read as
// Longs with ADO's values, never written.
#include <gtest/gtest.h>

#include "objects/ado_constants.h"
#include "row_name.h"

namespace ombrisa {
namespace {

// One case: a name for the test instance, the constant as a page would spell it, and the value its
// Long must hold.
struct ConstantRow {
  const char* name;
  const wchar_t* constant;
  int64_t value;
};

// The rows mix spellings, as ADLOCKOPTIMISTIC in capitals, negative values and constants from
// several groups, so a lookup that ignored case or a sign would fail here.
const ConstantRow kConstantRows[] = {
    {"CursorType", L"adOpenStatic", 3},
    {"AnyCase", L"ADLOCKOPTIMISTIC", 3},
    {"Negative", L"adCRLF", -1},
    {"CommandType", L"adCmdStoredProc", 4},
    {"DataType", L"adVarWChar", 202},
    {"Position", L"adPosEOF", -3},
    {"ExecuteOption", L"adExecuteNoRecords", 128},
    {"ErrorValue", L"adErrNoCurrentRecord", 3021},
    {"Stream", L"adSaveCreateOverWrite", 2},
};

class AdoConstants : public testing::TestWithParam<ConstantRow> {};

// The name is resolved through GetIDsOfNames and read by a property get with no arguments; a put
// to the same DISPID must then be refused.
TEST_P(AdoConstants, ReadAsLongs) {
  IDispatch* constants = ado_constants();
  LPOLESTR names[] = {const_cast<LPOLESTR>(GetParam().constant)};
  DISPID id = 0;
  ASSERT_EQ(constants->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT value;
  VariantInit(&value);
  ASSERT_EQ(constants->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr), S_OK);
  EXPECT_EQ(value.vt, VT_I4);
  EXPECT_EQ(value.llVal, GetParam().value);
  // Constants are read only.
  VARIANT put;
  VariantInit(&put);
  put.vt = VT_I4;
  put.llVal = 7;
  DISPID named = DISPID_PROPERTYPUT;
  // The one argument is named DISPID_PROPERTYPUT, the form IDispatch requires for a property put,
  // so the refusal comes from the constant itself and not from a malformed call.
  DISPPARAMS write{&put, &named, 1, 1};
  EXPECT_EQ(constants->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &write, nullptr, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
}

INSTANTIATE_TEST_SUITE_P(Objects, AdoConstants, testing::ValuesIn(kConstantRows), row_name);

// Prefixes, another page object's name, a constant with text after it and an empty name are
// refused, and the id comes back as DISPID_UNKNOWN.
TEST(AdoConstantNames, OthersAreUnknown) {
  IDispatch* constants = ado_constants();
  for (const wchar_t* name : {L"adOpen", L"Response", L"adOpenStaticX", L""}) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = 0;
    EXPECT_EQ(constants->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(id, DISPID_UNKNOWN);
  }
}

}  // namespace
}  // namespace ombrisa
