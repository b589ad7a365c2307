// Scripts using a real Session object (over recording callbacks): object
// values come back as VT_UNKNOWN and are usable as objects; a disabled
// session's error reaches Err.Description.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine_host/engine_host.h"
#include "objects/counted_dispatch.h"
#include "objects/session_dispatch.h"
#include "row_name.h"

namespace {

using engine_host::Engine;
using ombrisa::SessionDispatch;
using ombrisa::SessionObjectCallbacks;

// Value is its default member and reads "stored".
class Stored final : public ombrisa::CountedDispatch<IDispatch> {
public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return query_self(riid, ppv); }
  // Only the first of the names is resolved, compared with "value" case-insensitively, and it maps
  // to DISPID_VALUE. So both `o.Value` and the default-value use in UCase(Session("o")) reach the
  // same Invoke.
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (!names || !ids || count == 0) return E_INVALIDARG;
    if (wcscasecmp(names[0], L"value") != 0) return DISP_E_UNKNOWNNAME;
    ids[0] = DISPID_VALUE;
    return S_OK;
  }
  // Any call on DISPID_VALUE, whatever its flags, yields "stored"; a call with no result slot
  // succeeds and writes nothing.
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override {
    if (id != DISPID_VALUE) return DISP_E_MEMBERNOTFOUND;
    return result ? ombrisa::set_bstr(result, "stored") : S_OK;
  }
};

// Answers IUnknown only.
class Opaque final : public IUnknown {
public:
  // The object answers IUnknown alone, so the engine cannot use it as a dispatch object. The
  // ObjectWithoutDispatch row therefore writes "a" and then reports "No object" at `x.Value`.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown) return E_NOINTERFACE;
    AddRef();
    *ppv = this;
    return S_OK;
  }
  // refs starts at 1, the reference the objects map holds, and the object deletes itself when the
  // count reaches zero.
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override {
    ULONG left = --refs;
    if (left == 0) delete this;
    return left;
  }
  ULONG refs = 1;
};

struct SessionCase {
  const char* name;
  bool enabled;
  const wchar_t* script;
  const wchar_t* output;
  // A row with an error expects exactly one reported error carrying this description.
  const wchar_t* error;  // reported description; null when the run succeeds
};

const SessionCase kCases[] = {
    {"SetFromItemThenMember", true, L"Set o = Session(\"o\")\nout.Write o.Value", L"stored", nullptr},
    {"MemberOnItem", true, L"out.Write Session(\"o\").Value", L"stored", nullptr},
    {"DefaultValue", true, L"out.Write UCase(Session(\"o\"))", L"STORED", nullptr},
    {"ObjectWithoutDispatch", true, L"x = Session(\"plain\")\nout.Write \"a\"\nout.Write x.Value", L"a",
     L"No object"},
    {"SetItemStoresTheObject", true,
     L"Set s = Session(\"o\")\nSet Session(\"copy\") = s\nout.Write Session(\"copy\").Value", L"stored", nullptr},
    {"DisabledReachesErr", false, L"On Error Resume Next\nx = Session.SessionID\nout.Write Err.Description",
     L"Session state is disabled.", nullptr},
};

class SessionScript : public testing::TestWithParam<SessionCase> {};

TEST_P(SessionScript, Runs) {
  const SessionCase& c = GetParam();
  // The map owns one reference per entry; all of them are released only after the engine's scope
  // has closed.
  std::map<std::string, IUnknown*> objects;  // one reference each
  Stored* stored = new Stored;
  objects["o"] = static_cast<IDispatch*>(stored);
  objects["plain"] = new Opaque;
  SessionObjectCallbacks callbacks;
  callbacks.session_id = "ID";
  callbacks.enabled = c.enabled;
  // Each value handed out is a VT_UNKNOWN with its own AddRef, so the receiver owns that
  // reference. An unknown key returns false.
  callbacks.value_get = [&](const std::string& key, VARIANT* out) {
    auto it = objects.find(key);
    if (it == objects.end()) return false;
    out->vt = VT_UNKNOWN;
    out->punkVal = it->second;
    it->second->AddRef();
    return true;
  };
  // The incoming object is AddRef'd before it is stored. When the key already exists, the old
  // object is released and replaced, so each entry still holds exactly one reference. `Set
  // Session("copy") = s` leaves Stored with two map references.
  callbacks.object_set = [&](const std::string& key, IUnknown* object) {
    object->AddRef();
    auto [it, added] = objects.emplace(key, object);
    if (!added) {
      it->second->Release();
      it->second = object;
    }
    return true;
  };
  {
    // The engine lives in this block, so it drops its references before the map's own references
    // are released below.
    Engine engine;
    SessionDispatch* session = new SessionDispatch(std::move(callbacks));
    ASSERT_EQ(engine.add_item(L"Session", static_cast<IDispatch*>(session)), S_OK);
    // The test's reference from `new` is released here, leaving only the one add_item took.
    session->Release();
    // The run's HRESULT is not checked; rows are judged by their output and by the site's list of
    // errors.
    engine.run(c.script);
    EXPECT_EQ(engine.output(), c.output);
    if (c.error) {
      ASSERT_EQ(engine.site->errors.size(), 1u);
      EXPECT_EQ(engine.site->errors[0].description, c.error);
    } else {
      EXPECT_TRUE(engine.site->errors.empty());
    }
  }
  for (auto& entry : objects) entry.second->Release();
}

INSTANTIATE_TEST_SUITE_P(Cases, SessionScript, testing::ValuesIn(kCases), row_name);

}  // namespace
