// The interface of the test component library, shared by the library and its tests.
#pragma once

#include "kel.h"

// {7C3A1E52-9B04-4D6F-A1C8-3E5D2B7F9A10}
inline constexpr CLSID CLSID_TestWidget = {
    0x7C3A1E52, 0x9B04, 0x4D6F, {0xA1, 0xC8, 0x3E, 0x5D, 0x2B, 0x7F, 0x9A, 0x10}};
// {0000ABCD-000F-00E0-0A0B-0C0D0E0F0001}: every field starts with zeros; the
// library serves it as the widget too.
inline constexpr CLSID CLSID_TestZeroWidget = {
    0x0000ABCD, 0x000F, 0x00E0, {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x00, 0x01}};
// {0E6B8D21-54C7-4A3B-9F12-6D8E4C2A1B03}
inline constexpr IID IID_ITestWidget = {
    0x0E6B8D21, 0x54C7, 0x4A3B, {0x9F, 0x12, 0x6D, 0x8E, 0x4C, 0x2A, 0x1B, 0x03}};

struct ITestWidget : IUnknown {
  // How the object was asked for: "clsid", "name:<class>" or "default".
  virtual HRESULT Describe(BSTR* out) = 0;
  // The address of a variable of the library: equal for every object made by
  // one loaded copy of it.
  virtual const void* LibraryToken() = 0;
  // Reads a property of the calling thread's object context, as components
  // read the intrinsic objects.
  virtual HRESULT ContextProperty(wchar_t* name, VARIANT* out) = 0;
  // left + right, formatted with two decimals.
  virtual HRESULT AddAndFormat(VARIANT* left, VARIANT* right, BSTR* out) = 0;
};
