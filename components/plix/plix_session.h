// Per-user state of a page controller: the Bag that survives from request to
// request and the changing command parameter name used while Backable is off.
// It lives in the page's Session under the controller's Name.
#pragma once

#include <atomic>
#include <cstdint>

#include "kel.h"
#include "kel/dictionary_stream.h"

namespace plix {

// No interface identifier of its own: QueryInterface with IID_NULL and an
// optional name ("" or "IPlixSession") recognises it.
struct IPlixSession : IUnknown {
  virtual HRESULT GetBag(IDictionaryObject** out) = 0;
  virtual HRESULT GetCommandName(BSTR* out) = 0;
  virtual HRESULT IncrementCommand() = 0;
};

// Shared by the requests of one session and released on the session-timeout
// thread, so its count is atomic.
class CPlixSession final : public IPlixSession {
public:
  // A new state with a count of 1; the Bag is created when the dictionary
  // component can be, otherwise the state goes on without one.
  static HRESULT Create(IPlixSession** out);

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetBag(IDictionaryObject** out) override;
  HRESULT GetCommandName(BSTR* out) override;
  HRESULT IncrementCommand() override;

private:
  CPlixSession();
  ~CPlixSession();
  void MakeCommandKey();

  std::atomic<int64_t> refs_{1};
  IDictionaryObject* bag_ = nullptr;
  wchar_t command_key_[7] = {};
  int64_t counter_ = 0;
};

// The state of a controller without Name or Session: every operation asks
// for Name.
class CPlixSessionNull final : public IPlixSession {
public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT GetBag(IDictionaryObject** out) override;
  HRESULT GetCommandName(BSTR* out) override;
  HRESULT IncrementCommand() override;
};

extern CPlixSessionNull g_NullPlixSession;

// The answer of QueryInterface for both classes; adds no reference.
bool is_plix_session_request(REFIID riid, void** ppv);

}  // namespace plix
