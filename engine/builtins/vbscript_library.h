// The built-in library object (VBScript): names to ids, constants, and the
// functions scripts call without an object.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <span>

#include "engine/base/name_map.h"
#include "kel.h"

class VBScript;
struct BuiltinCall;
namespace regexp {
class PatternCache;
}

// A built-in function: called with every argument of VBScript::Invoke. The
// script's arguments stand in params->rgvarg in reverse order.
using Builtin = HRESULT (*)(VBScript& lib, DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                            VARIANT* result, EXCEPINFO* excep, UINT* argErr);

constexpr int kBuiltinIds = 145;           // the empty name, 48 constants, 96 functions
constexpr int kFirstBuiltinFunction = 49;  // ids 1..48 are constants
constexpr int kFirstTextBuiltin = 142;     // Eval; Execute and ExecuteGlobal follow
constexpr int kBuiltinCreateObject = 49;
constexpr int kBuiltinGetObject = 50;
constexpr DISPID kDispidCurrentProcessor = -100;

// The name table: built-in name -> id (the empty name is id 0).
const NameMap<DISPID>& builtin_ids() noexcept;
// The constant of an id (VT_ERROR for id 0 and the functions).
const VARIANT& builtin_constant(DISPID id);
// The function of an id; null for a constant and for a function not written
// yet (which answers E_NOTIMPL). Table in builtin_table.cpp.
Builtin builtin_function(DISPID id) noexcept;
// Eval, Execute and ExecuteGlobal (ids 142 to 144): the text goes back to the
// processor the library works for.
HRESULT builtin_eval(VBScript& lib, DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                     VARIANT* result, EXCEPINFO* excep, UINT* argErr);
HRESULT builtin_execute(VBScript& lib, DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                        VARIANT* result, EXCEPINFO* excep, UINT* argErr);
HRESULT builtin_executeglobal(VBScript& lib, DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                              VARIANT* result, EXCEPINFO* excep, UINT* argErr);

// One built-in function: its name, its id, its plain function (null for the
// three that hand text back) and the library's handler of the id.
struct BuiltinFunctionRow {
  const wchar_t* name;
  DISPID id;
  HRESULT (*function)(const BuiltinCall& call);
  Builtin handler;
  uint8_t traits;
};
// Every built-in function, in id order from kFirstBuiltinFunction.
std::span<const BuiltinFunctionRow> builtin_function_rows() noexcept;

class VBScript : public IDispatch {
public:
  VBScript();
  VBScript(const VBScript&) = delete;
  VBScript& operator=(const VBScript&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetTypeInfoCount(UINT* pctinfo) override;
  HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
  HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                 VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
  virtual ~VBScript();

  // Next number of the generator in [0, 1) (53 bits).
  double draw();

  int32_t m_ref = 1;
  std::mt19937_64 m_random;
  double m_lastRandom = 0;
  IDispatch* m_engine = nullptr;  // not counted: the processor the built-ins address

  // Makes the built-ins address `engine`; answers the processor they
  // addressed until now (not counted: a caller that keeps it counts it).
  IDispatch* exchange_engine(IDispatch* engine) noexcept {
    IDispatch* previous = m_engine;
    m_engine = engine;
    return previous;
  }

  // The engine's compiled regular expressions (made at their first use);
  // null when out of memory.
  regexp::PatternCache* patterns() noexcept;
  std::unique_ptr<regexp::PatternCache> m_patterns;
};

// The library of the script that runs on this thread, null while none runs.
// Objects the library serves without a processor at hand (a RegExp, made by
// New, CreateObject or another library, and perhaps kept in Application)
// find through it, when they are called, the engine that calls them: its
// pattern cache and its interrupt. Every run sets it for its length.
[[gnu::tls_model("initial-exec")]] extern constinit thread_local VBScript* t_running_library;

class RunningLibrary {
public:
  explicit RunningLibrary(VBScript* library) noexcept : m_previous(t_running_library) {
    t_running_library = library;
  }
  ~RunningLibrary() { t_running_library = m_previous; }
  RunningLibrary(const RunningLibrary&) = delete;
  RunningLibrary& operator=(const RunningLibrary&) = delete;

private:
  VBScript* m_previous;  // the library of the run this one is nested in
};
