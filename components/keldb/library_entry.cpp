// The library's entry points and its one class factory.
#include <atomic>

#include "components/keldb/command.h"
#include "components/keldb/connection.h"
#include "components/keldb/recordset.h"
#include "kel/late_binding.h"
#include "kel/unknown_impl.h"

namespace keldb {

// Each DualObject takes a slot here when it is built and frees it in its destructor. Together with
// g_server_locks, this count decides DllCanUnloadNow.
kel::LiveCount g_live_objects;
std::atomic<int64_t> g_server_locks{0};

// Looks up each name in the class's member table. At the first unknown name it marks that slot
// DISPID_UNKNOWN and stops, leaving later slots unset.
HRESULT find_member_ids(const MemberName* names, size_t count, LPOLESTR* rgszNames, UINT cNames, DISPID* ids) {
  for (UINT i = 0; i < cNames; ++i) {
    const MemberName* member = kel::find_member(names, count, rgszNames[i]);
    if (!member) {
      ids[i] = DISPID_UNKNOWN;
      return DISP_E_UNKNOWNNAME;
    }
    ids[i] = member->id;
  }
  return S_OK;
}

namespace {

enum class Kind { Connection = 0, Command = 1, Recordset = 2 };

class KeldbClassFactory final : public kel::RefCounted<IClassFactory, IID_IClassFactory, E_INVALIDARG> {
public:
  explicit KeldbClassFactory(Kind kind) : kind_(kind) {}

  // The new object starts with one reference. QueryInterface adds the caller's reference, and
  // Release drops the first one, so a refused riid frees the object and success leaves the caller
  // holding the only reference.
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    return com_guard([&]() -> HRESULT {
      if (outer) return CLASS_E_NOAGGREGATION;
      if (!ppv) return E_INVALIDARG;
      *ppv = nullptr;
      IUnknown* object = nullptr;
      switch (kind_) {
        case Kind::Recordset:
          object = static_cast<IKELDBRecordset*>(new RecordsetObject(RecordsetObject::Origin::Factory, {}, {}));
          break;
        case Kind::Command:
          object = static_cast<IKELDBCommand*>(new CommandObject());
          break;
        // Any kind other than Recordset or Command makes a Connection.
        default:
          object = static_cast<IKELDBConnection*>(new ConnectionObject());
          break;
      }
      HRESULT hr = object->QueryInterface(riid, ppv);
      object->Release();
      return hr;
    });
  }
  // An unlock lowers the count only while it is positive, retrying when another thread changed it.
  // An extra unlock at 0 leaves 0 rather than going negative.
  HRESULT LockServer(BOOL lock) override {
    if (lock) {
      g_server_locks.fetch_add(1);
    } else {
      int64_t current = g_server_locks.load();
      while (current > 0 && !g_server_locks.compare_exchange_weak(current, current - 1)) {
      }
    }
    return S_OK;
  }

private:
  Kind kind_;
};

}  // namespace
}  // namespace keldb

using keldb::Kind;

// The class is chosen by CLSID, or by name when the CLSID is null or CLSID_NULL; names compare
// without case, so "recordset" selects Recordset.
extern "C" KEL_API HRESULT DllGetClassObject(const CLSID* rclsid, const IID* riid, void** ppv) {
  return com_guard([&]() -> HRESULT {
    if (!ppv) return E_INVALIDARG;
    Kind kind;
    if (!rclsid || *rclsid == CLSID_NULL) {
      // By name: the out-pointer holds the wide class name on entry.
      const wchar_t* name = static_cast<const wchar_t*>(*ppv);
      *ppv = nullptr;
      if (!name) return CLASS_E_CLASSNOTAVAILABLE;
      if (wcscasecmp(name, L"Connection") == 0)
        kind = Kind::Connection;
      else if (wcscasecmp(name, L"Command") == 0)
        kind = Kind::Command;
      else if (wcscasecmp(name, L"Recordset") == 0)
        kind = Kind::Recordset;
      else
        return CLASS_E_CLASSNOTAVAILABLE;
    } else {
      *ppv = nullptr;
      if (*rclsid == CLSID_KELDBConnection)
        kind = Kind::Connection;
      else if (*rclsid == CLSID_KELDBCommand)
        kind = Kind::Command;
      else if (*rclsid == CLSID_KELDBRecordset)
        kind = Kind::Recordset;
      else
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    // The factory is built before riid is checked. For any riid other than IUnknown or
    // IClassFactory, Release frees it; on success its first reference goes to the caller.
    auto* factory = new keldb::KeldbClassFactory(kind);
    if (!riid || (*riid != IID_IUnknown && *riid != IID_IClassFactory)) {
      factory->Release();
      return E_NOINTERFACE;
    }
    *ppv = static_cast<IClassFactory*>(factory);
    return S_OK;
  });
}

extern "C" KEL_API HRESULT DllCanUnloadNow() {
  // S_FALSE while any object is alive or any LockServer lock is held.
  return keldb::g_live_objects.any() || keldb::g_server_locks.load() != 0 ? S_FALSE : S_OK;
}
