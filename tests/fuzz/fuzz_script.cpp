// Whatever the text, parsing and running it ends: with its result, its
// compile error or its run-time error, never a crash, a leak or a hang (a
// watchdog interrupts a run past its time, as the script timeout does).
#include <atomic>
#include <chrono>
#include <cwchar>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/front/parser.h"
#include "engine/run/processor.h"
#include "engine/builtins/vbscript_library.h"
#include "fuzz/fuzz_script.h"

namespace halv_fuzz {

namespace {

// The item "out": Write takes any arguments and keeps nothing.
class Sink final : public IDispatch {
public:
  // Both accepted interfaces get the same pointer. *ppv is cleared first, so a refused interface
  // leaves null rather than whatever the caller passed in.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IDispatch) return E_NOINTERFACE;
    *ppv = static_cast<IDispatch*>(this);
    return S_OK;
  }
  // The counts are constants and nothing is ever deleted, because the one Sink is a
  // function-static object. The engine can add and release references as often as it likes.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  // Only the first name is looked up, and only "Write" (compared as an iwstring_view) gets a
  // DISPID, always 1. Any other member, such as out.Foo, makes the script fail with an
  // unknown-name error instead of crashing.
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* ids) override {
    if (!names || !names[0] || iwstring_view(names[0], std::wcslen(names[0])) != iwstring_view(L"Write"))
      return DISP_E_UNKNOWNNAME;
    ids[0] = 1;
    return S_OK;
  }
  // Arguments and the result slot are ignored entirely, so Write accepts any count and type of
  // arguments. Any DISPID other than the one handed out above is refused.
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return id == 1 ? S_OK : DISP_E_MEMBERNOTFOUND;
  }
};

// One thread for the whole process interrupts the run that passed its time.
class Watchdog {
public:
  // The flag and start time are replaced under the lock, so the watcher never pairs one run's flag
  // with another run's start. The thread is started lazily on the first arm and then serves every
  // later run.
  void arm(std::atomic<int32_t>* flag) {
    std::lock_guard<std::mutex> lock(mutex_);
    flag_ = flag;
    started_ = std::chrono::steady_clock::now();
    if (!thread_.joinable()) thread_ = std::thread([this] { watch(); });
  }
  // Clearing the flag under the lock means that once disarm returns, the watcher can no longer
  // store into this processor's flag. This matters because the processor is released right after.
  void disarm() {
    std::lock_guard<std::mutex> lock(mutex_);
    flag_ = nullptr;
  }

private:
  // The watcher polls every 20 ms, so a run is interrupted somewhere between 200 and about 220 ms
  // after arm, plus any wait for the lock.
  [[noreturn]] void watch() {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::lock_guard<std::mutex> lock(mutex_);
      if (flag_ && std::chrono::steady_clock::now() - started_ > std::chrono::milliseconds(200)) flag_->store(1);
    }
  }
  std::mutex mutex_;
  std::atomic<int32_t>* flag_ = nullptr;
  std::chrono::steady_clock::time_point started_;
  std::thread thread_;
};

Watchdog& watchdog() {
  // The Watchdog is never destroyed, because destroying a still-joinable std::thread at static
  // teardown would call std::terminate.
  static Watchdog* w = new Watchdog();  // runs until the process ends
  return *w;
}

// Sizes a fuzzer can ask for in a few bytes (String(99999999, "x"), ReDim
// a(99999999)) only measure the allocator: numbers stay below 10,000.
bool small_numbers(const uint8_t* data, size_t size) {
  // This counts the length of the current run of digits and resets on any other byte. "12345" is
  // refused on its fifth digit, while "1234 5678" passes. Digits inside names count too, so
  // "a12345" is refused.
  int digits = 0;
  for (size_t i = 0; i < size; ++i) {
    digits = (data[i] >= '0' && data[i] <= '9') ? digits + 1 : 0;
    if (digits > 4) return false;
  }
  return true;
}

}  // namespace

// *failed starts as true, so skipped inputs and texts that do not compile report failure. Only a
// finished run replaces it with FAILED(hr). Both exits return true.
bool fuzz_script_one(const uint8_t* data, size_t size, bool* failed) {
  if (failed) *failed = true;
  if (size > 4096 || !small_numbers(data, size)) return true;
  std::wstring text;
  text.reserve(size);
  // Each byte is widened to one wchar_t without decoding. A two-byte UTF-8 character therefore
  // becomes two characters below 256.
  for (size_t i = 0; i < size; ++i) text.push_back(static_cast<wchar_t>(data[i]));

  static Sink sink;
  // The script sees a single global item, "out", as a VT_DISPATCH variant pointing at the static
  // sink.
  NameMap<_variant_t> items;
  _variant_t item;
  item.vt = VT_DISPATCH;
  item.pdispVal = &sink;
  items.emplace(iwstring(L"out"), item);
  VBScript* lib = new VBScript();
  CProcessor* proc = new CProcessor(256);
  const wchar_t* cursor = text.c_str();
  // The code relies on parse_program returning an object even for text that does not compile.
  // failed() separates the two cases, and the object is released either way.
  CProgram* program = parse_program(&cursor);
  if (!program->failed()) {
    proc->attach(program, lib, &items);
    // Arming between attach and run times the whole run and nothing else. Disarming straight after
    // keeps a late tick from interrupting the next input.
    watchdog().arm(&proc->m_run.m_interruptFlag);
    const HRESULT hr = proc->run();
    watchdog().disarm();
    if (failed) *failed = FAILED(hr);
    // Detaching before the releases drops the processor's links to the program, the library and
    // the local item map, which goes out of scope on return.
    proc->attach(nullptr, nullptr, nullptr);
  }
  program->Release();
  proc->Release();
  lib->Release();
  return true;
}

// Every seed calls out.Write, and every number in them has at most four digits. None of them is
// therefore dropped by small_numbers.
std::vector<std::string> script_seed_inputs() {
  return {
      "Dim a(3), i\nFor i = 0 To 3 : a(i) = i * 2 : Next\nout.Write a(2), UBound(a)\n",
      "Dim s : s = \"\" : Dim i\nFor i = 1 To 50 : s = s & Chr(65 + i Mod 26) : Next\n"
      "out.Write Len(s), Mid(s, 3, 4), InStr(s, \"XY\"), Replace(s, \"A\", \"-\"), UCase(LCase(s))\n",
      "Class C\n Public Amt(3)\n Private m\n Property Get V : V = m : End Property\n"
      " Property Let V(x) : m = x : End Property\n Sub Class_Initialize : m = 1 : End Sub\n"
      " Sub Class_Terminate : out.Write \"end\" : End Sub\nEnd Class\n"
      "Dim o : Set o = New C : o.V = 5 : o.Amt(2) = -30 : out.Write o.V, o.Amt(2) : Set o = Nothing\n",
      "Function F(n)\n If n < 2 Then F = n Else F = F(n - 1) + F(n - 2)\nEnd Function\nout.Write F(12)\n",
      "On Error Resume Next\nDim x : x = 1 / 0 : out.Write Err.Number, Err.Description : Err.Clear\n"
      "x = CInt(\"abc\") : out.Write Err.Number\nOn Error GoTo 0\n",
      "Dim d : d = #2024/03/15 10:30:00#\nout.Write Year(d), Month(d), Weekday(d), DateAdd(\"m\", 1, d), Hour(d)\n",
      "Dim x : x = 2 ^ 10 + 7 \\ 2 - 3 Mod 2 : out.Write x, CLng(x), CDbl(\"1.5\") * 2, Round(2.5), Fix(-2.5), "
      "Int(-2.5), Abs(-3), Sgn(-2), Hex(255), Oct(8)\n",
      "Dim i : i = 0\nDo While i < 10 : i = i + 1 : If i = 5 Then Exit Do\nLoop\n"
      "Select Case i\n Case 1, 2 : out.Write \"low\"\n Case Else : out.Write \"other\", i\nEnd Select\n",
      "Dim a : a = Array(1, \"two\", 3.5, Null, Empty)\nDim v : For Each v In a : out.Write TypeName(v), "
      "IsNull(v), IsEmpty(v) : Next\nout.Write Join(Split(\"a,b,c\", \",\"), \"|\")\n",
      "Dim a() : ReDim a(2, 2) : a(1, 1) = 5 : ReDim Preserve a(2, 4) : out.Write a(1, 1), UBound(a, 2)\n",
      "Sub Clean(v) : v = Trim(v) : End Sub\nDim f(1) : f(0) = \"  x \" : Clean f(0) : Call Clean(f(1))\n"
      "out.Write \"[\" & f(0) & \"]\"\n",
      "Dim s : s = String(3, \"ab\") & Space(2) & StrReverse(\"abc\") & Left(\"abcdef\", 2) & Right(\"abc\", 1)\n"
      "out.Write s, StrComp(\"a\", \"B\", 1), Asc(\"A\"), AscW(ChrW(8364)), Trim(\"  t  \")\n",
      "Const K = 5\nDim x : x = Eval(\"K * 2\") : Execute \"x = x + 1\" : out.Write x\n",
      "Dim x : x = 5 : If x > 3 And Not x = 4 Or x = 1 Xor x < 0 Then out.Write \"yes\" Else out.Write \"no\"\n",
  };
}

}  // namespace halv_fuzz

#ifdef HALV_LIBFUZZER
#include "fuzz/fuzz_bodies.h"

// The seed writer's LLVMFuzzerInitialize copies these texts into an empty corpus folder.
std::vector<std::string> halv_fuzz::seed_inputs() { return halv_fuzz::script_seed_inputs(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A false result traps, so libFuzzer records the input as a crash.
  if (!halv_fuzz::fuzz_script_one(data, size)) __builtin_trap();
  return 0;
}
#endif
