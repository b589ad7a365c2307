#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "kel.h"

namespace {

TEST(GuidText, FormatsLowerCaseIntoABufferThatFits) {
  struct Case {
    const char* name;
    GUID guid;
    const wchar_t* text;
  };
  const Case cases[] = {
      {"IDispatch", IID_IDispatch, L"{00020400-0000-0000-c000-000000000046}"},
      {"every hex digit",
       {0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}},
       L"{1cf2b120-547d-101b-8e65-08002b2bd119}"},
      {"all bits set",
       {0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
       L"{ffffffff-ffff-ffff-ffff-ffffffffffff}"},
  };
  for (const Case& c : cases) {
    wchar_t buffer[64];
    std::wmemset(buffer, L'#', 64);
    EXPECT_EQ(StringFromGUID2(&c.guid, buffer, 39), 39) << c.name;
    EXPECT_EQ(std::wstring(buffer), c.text) << c.name;
  }
  wchar_t buffer[64];
  EXPECT_EQ(StringFromGUID2(&IID_IDispatch, buffer, 38), 0);
  EXPECT_EQ(StringFromGUID2(&IID_IDispatch, buffer, 0), 0);
}

TEST(GuidText, ParsesBracedAndBareForms) {
  const GUID expected = {0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
  struct Case {
    const wchar_t* text;
    HRESULT result;
  };
  const Case cases[] = {
      {L"{1CF2B120-547D-101B-8E65-08002B2BD119}", S_OK},
      {L"{1cf2b120-547d-101b-8e65-08002b2bd119}", S_OK},
      {L"1cf2b120-547d-101b-8e65-08002b2bd119", S_OK},
      {L"{1CF2B120-547D-101B-8E65-08002B2BD119", S_OK},  // the closing brace is not examined
      {L"", CO_E_CLASSSTRING},
      {L"{1CF2B120-547D-101B-8E65-08002B2BD1}", CO_E_CLASSSTRING},  // ten fields
      {L"Scripting.Dictionary", CO_E_CLASSSTRING},
  };
  for (const Case& c : cases) {
    GUID out = IID_NULL;
    EXPECT_EQ(CLSIDFromString(c.text, &out), c.result) << c.text;
    EXPECT_EQ(out, c.result == S_OK ? expected : IID_NULL) << c.text;  // a failure writes nothing
    IID iid = IID_NULL;
    EXPECT_EQ(IIDFromString(c.text, &iid), c.result) << c.text;
  }
  GUID out;
  EXPECT_EQ(CLSIDFromString(nullptr, &out), CO_E_CLASSSTRING);
  EXPECT_EQ(CLSIDFromString(L"{1CF2B120-547D-101B-8E65-08002B2BD119}", nullptr), E_INVALIDARG);
}

TEST(GuidText, NewGuidsAreRandomAndRoundTrip) {
  GUID a, b;
  ASSERT_EQ(CoCreateGuid(&a), S_OK);
  ASSERT_EQ(CoCreateGuid(&b), S_OK);
  EXPECT_NE(a, b);
  // Random (version 4, RFC variant) GUIDs, not time-based ones.
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&a);
  EXPECT_EQ(bytes[6] >> 4, 4);
  EXPECT_EQ(bytes[8] & 0xC0, 0x80);
  wchar_t text[39];
  ASSERT_EQ(StringFromGUID2(&a, text, 39), 39);
  GUID back;
  ASSERT_EQ(CLSIDFromString(text, &back), S_OK);
  EXPECT_EQ(back, a);
  EXPECT_EQ(CoCreateGuid(nullptr), E_INVALIDARG);
}

}  // namespace
