// The per-thread object context: a property bag of named values that the
// script host fills and components read back through CoGetObjectContext.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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
  struct Property {
    std::wstring name;
    _variant_t value;
  };
  std::vector<Property>::iterator slot_of(std::wstring_view name);

  static constexpr size_t kPropertiesAtOnce = 8;
  ULONG m_refs = 1;
  // Exact, case-sensitive names ordered by their characters' values. A run
  // publishes a handful of names into a fresh context and removes them at its
  // end: one sorted array costs less than a tree node per name.
  std::vector<Property> m_properties;
};
