// Application features as components and the installer call them: the router
// and access-rule builders scripts fill, the definition faces the installer
// reads back, and the metric snapshot of the Server object. Slot order is
// part of the interface.
#pragma once

#include "kel/interfaces.h"

namespace OmbrisaTypeLibrary {

// Marks an object that Application.Use can install; no members of its own.
struct IOmbrisaApplicationFeature : IUnknown {};

struct IOmbrisaRouterBuilder : IDispatch {
  virtual HRESULT Item(BSTR pattern, BSTR target, IOmbrisaRouterBuilder** self) = 0;
  virtual HRESULT GET(BSTR pattern, BSTR target, IOmbrisaRouterBuilder** self) = 0;
  virtual HRESULT POST(BSTR pattern, BSTR target, IOmbrisaRouterBuilder** self) = 0;
  virtual HRESULT PUT(BSTR pattern, BSTR target, IOmbrisaRouterBuilder** self) = 0;
  virtual HRESULT PATCH(BSTR pattern, BSTR target, IOmbrisaRouterBuilder** self) = 0;
  virtual HRESULT DELETE(BSTR pattern, BSTR target, IOmbrisaRouterBuilder** self) = 0;
  virtual HRESULT HEAD(BSTR pattern, BSTR target, IOmbrisaRouterBuilder** self) = 0;
  virtual HRESULT OPTIONS(BSTR pattern, BSTR target, IOmbrisaRouterBuilder** self) = 0;
};

struct IOmbrisaRouterDefinition : IOmbrisaApplicationFeature {
  virtual HRESULT GetRuleCount(LONG* count) = 0;
  // The caller owns the strings and the array (VT_BSTR, lower bound 0).
  virtual HRESULT GetRule(LONG index, BSTR* pattern, SAFEARRAY** methods, BSTR* target) = 0;
};

struct IOmbrisaAuthBySessionBuilder : IDispatch {
  virtual HRESULT Item(BSTR pattern, BSTR session_key, BSTR redirect, IOmbrisaAuthBySessionBuilder** self) = 0;
};

struct IOmbrisaAuthBySessionDefinition : IOmbrisaApplicationFeature {
  virtual HRESULT GetRuleCount(LONG* count) = 0;
  // The caller owns the strings.
  virtual HRESULT GetRule(LONG index, BSTR* pattern, BSTR* session_key, BSTR* redirect) = 0;
};

}  // namespace OmbrisaTypeLibrary

// In the global namespace, where the typed Server interface names it.
struct IOmbrisaMetricSnapshot : IDispatch {
  virtual HRESULT get_Item(VARIANT name, VARIANT* value) = 0;
  virtual HRESULT get_Count(int32_t* count) = 0;
  virtual HRESULT get_Key(VARIANT index, VARIANT* key) = 0;
};

using OmbrisaTypeLibrary::IOmbrisaApplicationFeature;
using OmbrisaTypeLibrary::IOmbrisaAuthBySessionBuilder;
using OmbrisaTypeLibrary::IOmbrisaAuthBySessionDefinition;
using OmbrisaTypeLibrary::IOmbrisaRouterBuilder;
using OmbrisaTypeLibrary::IOmbrisaRouterDefinition;

inline constexpr GUID IID_IOmbrisaApplicationFeature = {
    0xBF202061, 0x0236, 0x45F3, {0x89, 0x42, 0x8B, 0x6A, 0x90, 0x33, 0x6A, 0x7F}};
inline constexpr GUID IID_IOmbrisaRouterBuilder = {
    0xCD7F9279, 0xBBFA, 0x4B75, {0xB5, 0xEB, 0xB2, 0xAC, 0x6E, 0x6B, 0x2A, 0x42}};
inline constexpr GUID IID_IOmbrisaRouterDefinition = {
    0x7D88878A, 0xBE52, 0x4AE7, {0x97, 0x24, 0x02, 0x04, 0x54, 0x91, 0x6C, 0x3F}};
inline constexpr GUID IID_IOmbrisaAuthBySessionBuilder = {
    0x44A982FD, 0x7BDE, 0x468E, {0x9E, 0x69, 0xB3, 0x4B, 0x85, 0x6D, 0xCD, 0xBC}};
inline constexpr GUID IID_IOmbrisaAuthBySessionDefinition = {
    0xBE7A20E6, 0xBE98, 0x493E, {0xB3, 0xD5, 0x96, 0x05, 0x85, 0xF2, 0xC0, 0xEF}};
inline constexpr GUID IID_IOmbrisaMetricSnapshot = {
    0xDA649380, 0xD9F7, 0x4B0D, {0xAB, 0xA8, 0x05, 0x8A, 0x80, 0x0D, 0xC5, 0x1D}};
