// Hand-written type information: each class answers GetIDsOfNames from a
// fixed name table and carries out Invoke by calling its interface members
// by position with converted arguments.
#pragma once

#include <cstdint>

#include "kel.h"
#include "kel/late_binding.h"

namespace plix {

enum class ArgKind : uint8_t { None, Text, Bool, Int, Object, Interface, Value };
enum class ResultKind : uint8_t { None, Text, Bool, Object, Interface, Array, Value };

// Converted arguments of one call, by position.
struct CallArgs {
  BSTR text[3] = {};
  VARIANT_BOOL flag[3] = {};
  LONG number[3] = {};
  IDispatch* object[3] = {};
  IUnknown* itf[3] = {};
  VARIANT* value[3] = {};
};

// What a member hands back.
struct CallResult {
  BSTR text = nullptr;
  VARIANT_BOOL flag = 0;
  IDispatch* object = nullptr;
  IUnknown* itf = nullptr;
  SAFEARRAY* array = nullptr;
  VARIANT value{};
};

struct InvokeEntry {
  DISPID id;
  WORD kinds;  // the call-kind bits it accepts
  uint8_t arg_count;
  ArgKind args[3];
  ResultKind result;
  HRESULT (*call)(void* instance, CallArgs& args, CallResult& result);
};

using NameEntry = kel::MemberName;

class StaticTypeInfo : public ITypeInfo {
public:
  constexpr StaticTypeInfo(const NameEntry* names, size_t name_count, const InvokeEntry* entries, size_t entry_count)
      : names_(names), name_count_(name_count), entries_(entries), entry_count_(entry_count) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetTypeAttr(TYPEATTR**) override { return E_NOTIMPL; }
  HRESULT GetTypeComp(ITypeComp**) override { return E_NOTIMPL; }
  HRESULT GetFuncDesc(UINT, FUNCDESC**) override { return E_NOTIMPL; }
  HRESULT GetVarDesc(UINT, VARDESC**) override { return E_NOTIMPL; }
  HRESULT GetNames(MEMBERID, BSTR*, UINT, UINT*) override { return E_NOTIMPL; }
  HRESULT GetRefTypeOfImplType(UINT, HREFTYPE*) override { return E_NOTIMPL; }
  HRESULT GetImplTypeFlags(UINT, INT*) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override;
  HRESULT Invoke(PVOID instance, MEMBERID id, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                 UINT* arg_error) override;
  HRESULT GetDocumentation(MEMBERID, BSTR*, BSTR*, DWORD*, BSTR*) override { return E_NOTIMPL; }
  HRESULT GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) override { return E_NOTIMPL; }
  HRESULT GetRefTypeInfo(HREFTYPE, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT AddressOfMember(MEMBERID, INVOKEKIND, PVOID*) override { return E_NOTIMPL; }
  HRESULT CreateInstance(IUnknown*, REFIID, PVOID*) override { return E_NOTIMPL; }
  HRESULT GetMops(MEMBERID, BSTR*) override { return E_NOTIMPL; }
  HRESULT GetContainingTypeLib(ITypeLib**, UINT*) override { return E_NOTIMPL; }
  void ReleaseTypeAttr(TYPEATTR*) override {}
  void ReleaseFuncDesc(FUNCDESC*) override {}
  void ReleaseVarDesc(VARDESC*) override {}

private:
  const NameEntry* names_;
  size_t name_count_;
  const InvokeEntry* entries_;
  size_t entry_count_;
};

// A script variable arrives as a reference: its value is what counts. Follows
// up to 16 references; null for a longer chain or a null reference.
const VARIANT* dereference(VARIANT* v);

// The type information of each interface.
StaticTypeInfo& utility_type_info();
StaticTypeInfo& plix_type_info();
StaticTypeInfo& plixed_templator_type_info();
StaticTypeInfo& text_templator_type_info();
StaticTypeInfo& form_file_type_info();
// Uploaded-form collections are used through their interface tables only.
StaticTypeInfo& passive_type_info();

}  // namespace plix
