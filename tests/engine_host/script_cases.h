// Table rows of scripts run through the engine host, and the harness of the
// tests that run each row against objects of three classes: one answering a
// fast-path interface on the very IDispatch asked, one handing it out on
// another object, one never answering. The script must read the same
// whichever class stands behind the item.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

#include "engine_host/engine_host.h"

namespace script_cases {

// A script and what it writes to `out`.
struct Case {
  const char* name;
  const wchar_t* script;
  std::wstring output;
};

inline std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

// The engine's fast paths are on unless CORVALE_FAST_PATHS is "off".
inline bool fast_paths_on() {
  const char* setting = std::getenv("CORVALE_FAST_PATHS");
  return !setting || std::strcmp(setting, "off") != 0;
}

// Where a test object's class answers the interface a fast path asks for.
enum class Answers { Never, Here, Elsewhere };

// The object a class answering an interface elsewhere hands out: it answers
// only that interface's own members, which the test forwards to its owner.
template <class Face>
class SideObject : public engine_host::Counted<Face> {
public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
};

// QueryInterface of a test object whose class answers `iid` where
// `kAnswers` says: on `self`, on the object `make_side()` makes, or nowhere.
template <Answers kAnswers, class MakeSide>
HRESULT query_answering(IDispatch* self, REFIID riid, void** ppv, REFIID iid, MakeSide make_side) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid == IID_IUnknown || riid == IID_IDispatch || (kAnswers == Answers::Here && riid == iid)) {
    *ppv = self;
    self->AddRef();
    return S_OK;
  }
  if (kAnswers == Answers::Elsewhere && riid == iid) {
    *ppv = make_side();
    return S_OK;
  }
  return E_NOINTERFACE;
}

// Runs `c` with `tested` as the item `name` and `plain` (of a class that never
// answers) as the item "p", then releases both: the output must be the row's
// with no error reported. Only an object whose class answers on the object
// itself, with fast paths on, may have been used directly (`direct_uses`).
template <class Tested, class Plain, class DirectUses>
void expect_same_reading(const Case& c, const wchar_t* name, Tested* tested, Plain* plain, bool answers_here,
                         DirectUses direct_uses) {
  engine_host::Engine engine;
  ASSERT_EQ(engine.add_item(name, static_cast<IDispatch*>(tested)), S_OK);
  ASSERT_EQ(engine.add_item(L"p", static_cast<IDispatch*>(plain)), S_OK);
  EXPECT_EQ(engine.run(c.script), S_OK);
  EXPECT_EQ(engine.output(), c.output);
  EXPECT_TRUE(engine.site->errors.empty());
  if (!answers_here || !fast_paths_on()) {
    EXPECT_EQ(direct_uses(*tested), 0);
  }
  tested->Release();
  plain->Release();
}

// Calls `run.template operator()<Object<tag, kind>>(answers_here)` for each
// of the three kinds of class, each with a dispatch table of its own.
template <template <int, Answers> class Object, class Run>
void for_each_kind(Run run) {
  {
    SCOPED_TRACE("answers on the object");
    run.template operator()<Object<1, Answers::Here>>(true);
  }
  {
    SCOPED_TRACE("answers on another object");
    run.template operator()<Object<2, Answers::Elsewhere>>(false);
  }
  {
    SCOPED_TRACE("never answers");
    run.template operator()<Object<3, Answers::Never>>(false);
  }
}

}  // namespace script_cases
