// LoadTypeLib and its stub objects.
#include "com/src/type_lib.h"

#include <new>

namespace {

// The stubs answer IUnknown and their own interface only.
template <typename Object, typename Interface>
HRESULT query(Object* self, REFIID riid, const IID& own, void** out) {
  // A null out pointer is rejected before anything is touched. Otherwise *out is cleared first, so
  // a refused interface leaves the caller holding null.
  if (!out) return E_POINTER;
  *out = nullptr;
  if (riid != IID_IUnknown && riid != own) return E_NOINTERFACE;
  // The pointer handed out carries its own reference, which the caller must release.
  self->AddRef();
  *out = static_cast<Interface*>(self);
  return S_OK;
}

}  // namespace

HRESULT FakeTypeInfo::QueryInterface(REFIID riid, void** out) {
  return query<FakeTypeInfo, ITypeInfo>(this, riid, IID_ITypeInfo, out);
}
ULONG FakeTypeInfo::AddRef() { return ++m_refs; }
// The count is read into a local, so the return after `delete this` does not touch the freed
// object.
ULONG FakeTypeInfo::Release() {
  ULONG n = --m_refs;
  if (n == 0) delete this;
  return n;
}
// Each ITypeInfo member fails with E_NOTIMPL and writes nothing to its out parameters.
HRESULT FakeTypeInfo::GetTypeAttr(TYPEATTR**) { return E_NOTIMPL; }
HRESULT FakeTypeInfo::GetTypeComp(ITypeComp**) { return E_NOTIMPL; }
HRESULT FakeTypeInfo::GetFuncDesc(UINT, FUNCDESC**) { return E_NOTIMPL; }
HRESULT FakeTypeInfo::GetVarDesc(UINT, VARDESC**) { return E_NOTIMPL; }
HRESULT FakeTypeInfo::GetNames(MEMBERID, BSTR*, UINT, UINT*) { return E_NOTIMPL; }
HRESULT FakeTypeInfo::GetRefTypeOfImplType(UINT, HREFTYPE*) { return E_NOTIMPL; }
HRESULT FakeTypeInfo::GetImplTypeFlags(UINT, INT*) { return E_NOTIMPL; }
HRESULT FakeTypeInfo::GetIDsOfNames(LPOLESTR*, UINT, MEMBERID*) { return E_NOTIMPL; }
HRESULT FakeTypeInfo::Invoke(PVOID, MEMBERID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) { return E_NOTIMPL; }
HRESULT FakeTypeInfo::GetDocumentation(MEMBERID, BSTR*, BSTR*, DWORD*, BSTR*) { return E_NOTIMPL; }
HRESULT FakeTypeInfo::GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) { return E_NOTIMPL; }
HRESULT FakeTypeInfo::GetRefTypeInfo(HREFTYPE, ITypeInfo**) { return E_NOTIMPL; }
HRESULT FakeTypeInfo::AddressOfMember(MEMBERID, INVOKEKIND, PVOID*) { return E_NOTIMPL; }
HRESULT FakeTypeInfo::CreateInstance(IUnknown*, REFIID, PVOID*) { return E_NOTIMPL; }
HRESULT FakeTypeInfo::GetMops(MEMBERID, BSTR*) { return E_NOTIMPL; }
HRESULT FakeTypeInfo::GetContainingTypeLib(ITypeLib**, UINT*) { return E_NOTIMPL; }
// Nothing is ever handed out for these to free, so they do nothing.
void FakeTypeInfo::ReleaseTypeAttr(TYPEATTR*) {}
void FakeTypeInfo::ReleaseFuncDesc(FUNCDESC*) {}
void FakeTypeInfo::ReleaseVarDesc(VARDESC*) {}

HRESULT FakeTypeLib::QueryInterface(REFIID riid, void** out) {
  return query<FakeTypeLib, ITypeLib>(this, riid, IID_ITypeLib, out);
}
ULONG FakeTypeLib::AddRef() { return ++m_refs; }
ULONG FakeTypeLib::Release() {
  ULONG n = --m_refs;
  if (n == 0) {
    // The library gives up the reference it holds on its type information. That object lives on
    // only if a caller still holds one from GetTypeInfo or GetTypeInfoOfGuid.
    m_info->Release();
    delete this;
  }
  return n;
}
// Always 1, matching GetTypeInfo, which accepts only index 0.
UINT FakeTypeLib::GetTypeInfoCount() { return 1; }

HRESULT FakeTypeLib::GetTypeInfo(UINT index, ITypeInfo** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Any index other than 0, such as 1, gives E_FAIL with *out left null.
  if (index != 0) return E_FAIL;
  m_info->AddRef();
  *out = m_info;
  return S_OK;
}

// pTKind is left untouched.
HRESULT FakeTypeLib::GetTypeInfoType(UINT, int*) { return E_NOTIMPL; }

// The GUID is ignored: any GUID yields the single type information object, with a new reference
// for the caller.
HRESULT FakeTypeLib::GetTypeInfoOfGuid(REFGUID, ITypeInfo** out) {
  if (!out) return E_POINTER;
  m_info->AddRef();
  *out = m_info;
  return S_OK;
}

// The path is never read. Each call makes a new library, and the caller receives its initial
// reference.
extern "C" HRESULT LoadTypeLib(const wchar_t*, ITypeLib** out) {
  if (!out) return E_INVALIDARG;
  FakeTypeInfo* info = new (std::nothrow) FakeTypeInfo();
  if (!info) return E_OUTOFMEMORY;
  // The library takes over the type information's initial reference, so no AddRef is made here.
  FakeTypeLib* lib = new (std::nothrow) FakeTypeLib(info);
  if (!lib) {
    // Dropping the only reference deletes the type information, so nothing is left behind when the
    // library cannot be made.
    info->Release();
    return E_OUTOFMEMORY;
  }
  *out = lib;
  return S_OK;
}
