// The intrinsic objects' collection interfaces as components call them, in
// their published slot order, with this server's own identifiers and the
// published ones the objects also answer. The server and Plix implement them.
#pragma once

#include "kel/interfaces.h"

namespace OmbrisaTypeLibrary {

// The Contents collection of Session and Application.
struct IVariantDictionary : IDispatch {
    virtual HRESULT get_Item(VARIANT key, VARIANT* value) = 0;
    virtual HRESULT put_Item(VARIANT key, VARIANT value) = 0;
    virtual HRESULT putref_Item(VARIANT key, VARIANT value) = 0;
    virtual HRESULT get_Key(VARIANT index, VARIANT* key) = 0;
    virtual HRESULT get_Count(int32_t* count) = 0;
    virtual HRESULT get__NewEnum(IUnknown** enumerator) = 0;
    virtual HRESULT Remove(VARIANT key) = 0;
    virtual HRESULT RemoveAll() = 0;
};

// A request collection (QueryString, Form, ServerVariables, Cookies, ...).
struct IRequestDictionary : IDispatch {
    virtual HRESULT get_Item(VARIANT key, VARIANT* value) = 0;
    virtual HRESULT get__NewEnum(IUnknown** enumerator) = 0;
    virtual HRESULT get_Count(int32_t* count) = 0;
    virtual HRESULT get_Key(VARIANT index, VARIANT* key) = 0;
};

// The values of one multi-valued collection item.
struct IStringList : IDispatch {
    virtual HRESULT get_Item(VARIANT index, VARIANT* value) = 0;
    virtual HRESULT get_Count(int32_t* count) = 0;
    virtual HRESULT get__NewEnum(IUnknown** enumerator) = 0;
};

}  // namespace OmbrisaTypeLibrary

using OmbrisaTypeLibrary::IRequestDictionary;
using OmbrisaTypeLibrary::IStringList;
using OmbrisaTypeLibrary::IVariantDictionary;

// Own identifiers first, then the published identifiers answered as well.
inline constexpr GUID IID_IVariantDictionary = {0x8D7E2793, 0x2A3D, 0x4E1F, {0xA4, 0x57, 0xDE, 0x1B, 0x45, 0xE4, 0x6E, 0xEF}};
inline constexpr GUID IID_IVariantDictionary_Published = {0x4A7DEB90, 0xB069, 0x11D0, {0xB3, 0x73, 0x00, 0xA0, 0xC9, 0x0C, 0x2B, 0xD8}};
inline constexpr GUID IID_IRequestDictionary = {0x7138781D, 0xECB8, 0x48D7, {0xBD, 0x60, 0xE4, 0x04, 0x6E, 0xB6, 0xEE, 0x6A}};
inline constexpr GUID IID_IRequestDictionary_Published = {0xD97A6DA0, 0xA85F, 0x11DF, {0x83, 0xAE, 0x00, 0xA0, 0xC9, 0x0C, 0x2B, 0xD8}};
inline constexpr GUID IID_IStringList = {0xD8AE1C18, 0x4BA9, 0x43FE, {0xBF, 0x90, 0x9A, 0x3C, 0x96, 0x21, 0xDE, 0xEB}};
// The request cookie has only the IDispatch members.
inline constexpr GUID IID_IReadCookie = {0x341D3F1A, 0x2B35, 0x48AA, {0xAB, 0xFF, 0xB6, 0xB7, 0xFD, 0x18, 0xC5, 0x51}};
inline constexpr GUID IID_IReadCookie_Published = {0x71EAF260, 0x0CE0, 0x11D0, {0xA5, 0x3E, 0x00, 0xA0, 0xC9, 0x0C, 0x20, 0x91}};
