// Small objects the handlers share: a forwarding dispatch that does not hold
// its target, the null object of "?.", and the array walker of For Each.
#pragma once

#include <cstdint>

#include "kel.h"

// Forwards every IDispatch call to a target it does not hold.
class WeakDispatch : public IDispatch {
public:
  explicit WeakDispatch(IDispatch* target) noexcept : m_target(target) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetTypeInfoCount(UINT* pctinfo) override;
  HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
  HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                 VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
  virtual ~WeakDispatch() = default;

  int32_t m_ref = 1;
  IDispatch* m_target;
};

// The static object that "?." puts in place of a missing object: every name
// is DISPID 0 and every call answers Empty.
IDispatch* null_object() noexcept;

// For Each over a variant array: holds the array's data lock while it lives.
class SafeArrayEnum : public IEnumVARIANT {
public:
  explicit SafeArrayEnum(SAFEARRAY* array) noexcept;
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT Next(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) override;
  HRESULT Skip(ULONG celt) override;
  HRESULT Reset() override;
  HRESULT Clone(IEnumVARIANT** ppEnum) override;
  virtual ~SafeArrayEnum();

  int32_t m_ref = 1;
  SAFEARRAY* m_array;
  uint32_t m_pos = 0;
  void* m_data = nullptr;
  bool m_owned = false;  // a temporary array (For Each x In Array(...)): destroyed with the walker
};
