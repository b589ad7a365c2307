// The per-thread object context: a property bag of named values that the
// script host fills and components read back through CoGetObjectContext.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "kel.h"

// One object and one table serve both interfaces: IContextProperties begins
// with IGetContextProperties's slots. Counts are plain: a context is used by
// its own thread only.
class KEL_API CoContext : public IContextProperties {
public:
  CoContext() = default;
  CoContext(const CoContext&) = delete;
  CoContext& operator=(const CoContext&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT Count(long* plCount) override;
  HRESULT GetProperty(wchar_t* name, VARIANT* pProperty) override;
  HRESULT EnumNames(IEnumNames** ppenum) override;
  HRESULT SetProperty(wchar_t* name, VARIANT property) override;
  HRESULT RemoveProperty(wchar_t* name) override;
  virtual ~CoContext();

private:
  ULONG m_refs = 1;
  // Exact, case-sensitive names ordered by their characters' values; looked
  // up by the caller's text, without a string made for each lookup.
  std::map<std::wstring, _variant_t, std::less<>> m_properties;
};
