#include "components/plix/plix_session.h"

#include <chrono>
#include <cwchar>
#include <random>
#include <string>

#include "components/plix/dictionary_factory.h"
#include "components/plix/framework.h"

namespace plix {

// One shared instance serves every controller without Name; its AddRef and Release do nothing, so
// releasing it never frees it.
CPlixSessionNull g_NullPlixSession;

// IID_IUnknown always matches and any IID other than IID_NULL fails. With IID_NULL, *ppv is read
// as a wide-string name: null, empty or "IPlixSession" matches. The caller must therefore set *ppv
// before asking.
bool is_plix_session_request(REFIID riid, void** ppv) {
  if (riid == IID_IUnknown) return true;
  if (riid != IID_NULL) return false;
  // The caller may name the interface it expects in the out pointer.
  const wchar_t* name = static_cast<const wchar_t*>(*ppv);
  return !name || !*name || wcscmp(name, L"IPlixSession") == 0;
}

CPlixSession::CPlixSession() { g_nRefCount.fetch_add(1); }

CPlixSession::~CPlixSession() {
  if (bag_) bag_->Release();
  g_nRefCount.fetch_sub(1);
}

HRESULT CPlixSession::Create(IPlixSession** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return com_guard([&]() -> HRESULT {
    auto* state = new CPlixSession();
    IDictionaryObject* bag = nullptr;
    // A failed create_dictionary is not an error: bag_ stays null, and GetBag later hands out null
    // with S_OK.
    if (SUCCEEDED(create_dictionary(&bag))) state->bag_ = bag;
    // The key exists before the first GetCommandName, so a new state never reports an empty key.
    state->MakeCommandKey();
    *out = state;
    return S_OK;
  });
}

HRESULT CPlixSession::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (!is_plix_session_request(riid, ppv)) return E_NOINTERFACE;
  *ppv = static_cast<IPlixSession*>(this);
  AddRef();
  return S_OK;
}

// refs_ starts at 1 from Create; fetch_add returns the old value, hence the + 1.
ULONG CPlixSession::AddRef() { return static_cast<ULONG>(refs_.fetch_add(1) + 1); }

ULONG CPlixSession::Release() {
  // Only the decrement that reaches zero deletes; with two holders, refs_ goes 2 to 1 and then 1
  // to 0, and the second Release frees the state and its Bag.
  int64_t left = refs_.fetch_sub(1) - 1;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT CPlixSession::GetBag(IDictionaryObject** out) {
  if (!out) return E_INVALIDARG;
  *out = bag_;
  if (bag_) bag_->AddRef();
  return S_OK;
}

HRESULT CPlixSession::GetCommandName(BSTR* out) {
  if (!out) return E_POINTER;
  // The key comes first and the counter follows in decimal: key "QWERTY" with counter_ 3 gives
  // "QWERTY3".
  std::wstring name = std::wstring(command_key_) + std::to_wstring(counter_);
  *out = SysAllocStringLen(name.data(), static_cast<unsigned>(name.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT CPlixSession::IncrementCommand() {
  // The key is redrawn before the counter rises, so successive names still differ by the counter
  // when two keys drawn in the same millisecond match.
  MakeCommandKey();
  ++counter_;
  return S_OK;
}

// Clock-seeded, so keys made within one millisecond are equal: they tell
// commands apart, they are no secret.
void CPlixSession::MakeCommandKey() {
  static constexpr wchar_t kLetters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  // The steady clock's millisecond count, cut to 32 bits, seeds the generator; six draws from
  // 0..25 pick letters, and slot 6 ends the string.
  std::mt19937 generator(static_cast<uint32_t>(now.count()));
  std::uniform_int_distribution<int> letter(0, 25);
  for (int i = 0; i < 6; ++i) command_key_[i] = kLetters[letter(generator)];
  command_key_[6] = 0;
}

// Unlike CPlixSession it adds no reference, which matches an AddRef that always answers 1.
HRESULT CPlixSessionNull::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (!is_plix_session_request(riid, ppv)) return E_NOINTERFACE;
  *ppv = static_cast<IPlixSession*>(this);
  return S_OK;
}

// Each operation fails with E_FAIL through ReportError and leaves its out parameter untouched.
HRESULT CPlixSessionNull::GetBag(IDictionaryObject**) {
  return ReportError(E_FAIL, L"Plix", L"Could not get Bag. Please specify property 'Name'.");
}

HRESULT CPlixSessionNull::GetCommandName(BSTR*) {
  return ReportError(E_FAIL, L"Plix", L"Could not get Command Name. Please specify property 'Name'.");
}

HRESULT CPlixSessionNull::IncrementCommand() {
  return ReportError(E_FAIL, L"Plix", L"Could not increment Command. Please specify property 'Name'.");
}

}  // namespace plix
