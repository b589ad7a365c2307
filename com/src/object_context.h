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
class KEL_API CoContext : public IContextProperties, public IContextExchange {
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
  HRESULT ExchangeProperty(const wchar_t* name, VARIANT* value, BOOL* held) override;
  HRESULT TakeProperty(const wchar_t* name, VARIANT* value) override;
  virtual ~CoContext();

  // A context for CoInitializeEx: the one this thread let go of last, when
  // there is one, else a new one.
  static CoContext* make_for_thread();

private:
  struct Property {
    std::wstring name;
    _variant_t value;
    bool present = false;  // a removed name keeps its entry (and its text)
  };
  Property* entry_of(std::wstring_view name);
  // The last reference is gone: let go of the values, then keep the object
  // (with its names) for the thread's next context or free it.
  void retire();

  static constexpr size_t kPropertiesAtOnce = 8;
  ULONG m_refs = 1;
  // Exact, case-sensitive names ordered by their characters' values (the
  // order in which the context's end releases what is left in it). Every
  // request enters and leaves the apartment and publishes the same handful of
  // names: a context is kept per thread with its names, so that a request
  // finds its names' entries in place instead of copying them in and out.
  std::vector<Property> m_properties;
};
