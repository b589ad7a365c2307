// The Contents collection of the Session and Application objects: one
// collection class over an abstract store that each owner implements, the
// shared body of the owners' Contents member and the rule that
// turns a key (name or 1-based index) into a name.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "kel.h"
#include "kel/asp_interfaces.h"

namespace ombrisa {

class CompositeDispatch;

// The store behind a Contents collection. Session and Application derive from
// it as their second base. Keys and values arrive with references followed.
class ContentsAccess {
public:
  // With a value it stores; without one it reads into `result`.
  virtual HRESULT item(const VARIANT* key, const VARIANT* value, WORD flags, VARIANT* result) = 0;
  // The current keys in store order.
  virtual HRESULT keys(std::vector<std::string>& out) = 0;
  virtual HRESULT remove(const VARIANT* key) = 0;
  virtual HRESULT remove_all() = 0;

protected:
  virtual ~ContentsAccess() = default;
};

// DISPIDs of the collection's members.
constexpr DISPID kContentsItem = 0;
constexpr DISPID kContentsKey = 0x60020003;
constexpr DISPID kContentsCount = 0x60020004;
constexpr DISPID kContentsRemove = 0x60020006;
constexpr DISPID kContentsRemoveAll = 0x60020007;

class ContentsDispatch final : public IVariantDictionary {
public:
  // Takes a reference on `owner`; `store` lies in the same object.
  ContentsDispatch(CompositeDispatch* owner, ContentsAccess* store);

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetTypeInfoCount(UINT* pctinfo) override;
  HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
  HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                 VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
  HRESULT get_Item(VARIANT key, VARIANT* value) override;
  HRESULT put_Item(VARIANT key, VARIANT value) override;
  HRESULT putref_Item(VARIANT key, VARIANT value) override;
  HRESULT get_Key(VARIANT index, VARIANT* key) override;
  HRESULT get_Count(int32_t* count) override;
  HRESULT get__NewEnum(IUnknown** enumerator) override;
  HRESULT Remove(VARIANT key) override;
  HRESULT RemoveAll() override;

private:
  ~ContentsDispatch();
  HRESULT invoke_member(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result);
  HRESULT read_item(const VARIANT* key, VARIANT* value);
  HRESULT store_item(const VARIANT* key, const VARIANT* value, WORD flags);
  HRESULT read_key(const VARIANT* index, VARIANT* key);
  HRESULT count_keys(int64_t& count);
  HRESULT new_enum(IUnknown** enumerator);
  HRESULT remove_key(const VARIANT* key);

  std::atomic<uint32_t> refs_{1};
  CompositeDispatch* owner_;
  ContentsAccess* store_;
};

// A key as a name: numbers are 1-based indexes into `keys` (whole, finite,
// in range, else DISP_E_BADINDEX); every other value is its text. The name
// is not looked up.
HRESULT resolve_contents_key(const VARIANT* key, const std::vector<std::string>& keys, std::string& name);

// The body of the owners' Contents member: a put stores, a read with a key
// reads, a read without arguments hands out a new collection over the owner.
HRESULT contents_property(CompositeDispatch* owner, ContentsAccess* store, WORD flags, DISPPARAMS* params,
                          VARIANT* result);

// For Each over the owner itself (`For Each k In Session`): its keys as the
// Contents collection walks them, as DISPID_NEWENUM's answer.
HRESULT walk_contents(ContentsAccess* store, VARIANT* result);

// Braced lower-case GUID text, or "(guid-error)".
void guid_to_string(const GUID& guid, std::string& out);

}  // namespace ombrisa
